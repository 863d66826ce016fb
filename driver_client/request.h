#pragma once

#include "driver_client/arguments.h"
#include "driver_client/commands.h"
#include "driver_client/context.h"

#include <string_view>

/// Opens every request.
struct DriverRequestHeader {
    uint32_t m_Version = 1;
    qrt::Command m_Command = {};
    uint32_t m_Reserved[2] = {};
};
static_assert(sizeof(DriverRequestHeader) == 16);

/// The length in bytes of a caller's text, without its terminator. A null text, or one without a terminator among
/// its first 32767 characters, gives E_INVALIDARG and 0. `byteLength` may be null.
HRESULT QRT_CheckStringLength(const wchar_t* text, uint32_t* byteLength) noexcept;

/// The one call of `FilterSendMessage`. It checks nothing. `returned`, which may be null, is written on failure too.
HRESULT QRT_SendRawMessage(QRT_CLIENT_CONTEXT* context, const void* request, uint32_t size, void* reply,
                           uint32_t capacity, uint32_t* returned) noexcept;

namespace qrt {

/// A caller's text has its terminator among this many characters.
constexpr uint32_t StringLengthLimit = 32767;

/// A caller's text, measured once, for a request that carries the length in front of the characters.
struct WideText {
    WideText(const wchar_t* text) noexcept : characters(text), status(QRT_CheckStringLength(text, &size)) {}

    /// Empty for a null or unbounded text.
    std::wstring_view View() const noexcept { return {characters, size / sizeof(wchar_t)}; }

    const wchar_t* characters;
    uint32_t size = 0; ///< in bytes, without the terminator
    HRESULT status;
};

/// Builds one request, field by field, and sends it:
///
///     Request(context, ClientKind::Application, Command::FilterDelete).U32(appId).U32(filterId).PadTo(40).Send()
///
/// The first failure sticks: later fields are ignored, nothing is sent and `Send` returns it. So checks are made in
/// the order in which they are written, after those of `CheckContext`. Offsets and sizes count the header.
/// A request below 4096 bytes lies in this object, a longer one in a block of the context's allocator.
class Request {
public:
    Request(QRT_CLIENT_CONTEXT* context, ClientKind kind, Command command) noexcept;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() { Wipe(); }

    /// The tag of the block that a long request needs.
    Request& Tag(AllocationTag tag) noexcept;
    /// For a request that carries a secret: no copy of it stays in memory.
    Request& Wiped() noexcept;
    Request& Require(bool condition, HRESULT failure = E_INVALIDARG) noexcept;
    /// A caller's buffer and its capacity, which must not be 0.
    Request& RequireBuffer(const void* buffer, const uint32_t* capacity) noexcept {
        return Require(buffer && FieldOf(capacity) != 0);
    }
    /// For a request whose arguments are checked before the client's kind.
    Request& RequireKind(ClientKind kind) noexcept {
        return Require(SUCCEEDED(CheckContext(m_context, kind)), E_UNEXPECTED);
    }

    Request& U8(uint8_t value) noexcept { return Value(value); }
    Request& U16(uint16_t value) noexcept { return Value(value); }
    Request& U32(uint32_t value) noexcept { return Value(value); }
    Request& U64(uint64_t value) noexcept { return Value(value); }
    template <oxa::PlainData T>
    Request& Value(const T& value) noexcept {
        return Bytes(&value, sizeof value);
    }
    /// Null data with a size, like a size that does not fit a request, gives E_INVALIDARG.
    Request& Bytes(const void* data, uint64_t size) noexcept;
    Request& Text(const WideText& text) noexcept;
    Request& NonEmptyText(const WideText& text) noexcept { return Text(text).Require(text.size != 0); }
    Request& TerminatedText(const WideText& text) noexcept { return Text(text).U16(0); }
    Request& Zeros(uint64_t count) noexcept;
    /// Zeros up to `size`; a request that is that long already stays as it is.
    Request& PadTo(uint64_t size) noexcept;
    /// Fills in a field that was written before its value was known.
    Request& PatchU32(uint32_t offset, uint32_t value) noexcept;
    /// For a finished payload whose first word is its own size.
    Request& PatchPayloadSize() noexcept {
        return PatchU32(sizeof(DriverRequestHeader), m_size - sizeof(DriverRequestHeader));
    }

    uint32_t Size() const noexcept { return m_size; }
    HRESULT Status() const noexcept { return m_status; }

    // A request may be sent more than once. Each form returns the driver's own answer unless its rule is broken.

    HRESULT Send() noexcept { return Send(nullptr, 0); }
    /// `returned` is the driver's count, also on failure, and may exceed `capacity`: check it before reading.
    HRESULT Send(void* reply, uint32_t capacity, uint32_t* returned = nullptr) noexcept;
    /// The same with one word, which may be null: the capacity on entry and the driver's count on return.
    HRESULT SendCounted(void* reply, uint32_t* size) noexcept { return Send(reply, FieldOf(size), size); }
    /// The reply must fill `reply` exactly, which is written only then. A null `reply` gives E_INVALIDARG.
    template <oxa::PlainData T>
    HRESULT SendExact(T* reply, HRESULT wrongSize = E_UNEXPECTED) noexcept {
        return SendTyped(reply, sizeof(T), sizeof(T), wrongSize);
    }
    /// As `SendExact`, for a caller that need not want the reply.
    template <oxa::PlainData T>
    HRESULT SendExactToOptional(T* reply) noexcept {
        T unwanted;
        return SendExact(reply ? reply : &unwanted);
    }
    /// As `SendExact`, but `minimum` bytes are enough; the rest of `reply` is then zero.
    template <oxa::PlainData T>
    HRESULT SendAtLeast(T* reply, uint32_t minimum = sizeof(T), HRESULT tooShort = InvalidData) noexcept {
        return SendTyped(reply, minimum, UINT32_MAX, tooShort);
    }
    /// The reply goes straight to the caller's buffer, which is required, and must fill it.
    HRESULT SendToFill(void* reply, uint32_t size, HRESULT wrongSize = E_UNEXPECTED) noexcept {
        return SendSized(reply, &size, size, wrongSize);
    }
    /// The same for a reply of at least `minimum` bytes. `size` is the capacity on entry and the count on success.
    HRESULT SendSized(void* reply, uint32_t* size, uint32_t minimum, HRESULT wrongSize = E_UNEXPECTED) noexcept;
    /// For a value that the driver may leave out: after a success `reply`, which may be null, holds it, or 0 when the
    /// reply had another size.
    template <std::integral T>
    HRESULT SendForOptionalValue(T* reply) noexcept {
        T value = 0;
        uint32_t returned = 0;
        const HRESULT hr = Send(&value, sizeof value, &returned);
        if (SUCCEEDED(hr))
            Put(reply, returned == sizeof value ? value : 0);
        return hr;
    }

private:
    static constexpr uint32_t InlineCapacity = 4095;

    template <class T>
    HRESULT SendTyped(T* reply, uint32_t minimum, uint32_t maximum, HRESULT wrongSize) noexcept {
        if (!reply)
            return Require(false).Status();
        uint8_t received[sizeof(T)] = {};
        uint32_t returned = 0;
        const HRESULT hr = Send(received, sizeof received, &returned);
        if (FAILED(hr))
            return hr;
        if (returned < minimum || returned > maximum)
            return wrongSize;
        std::memcpy(reply, received, sizeof received);
        return hr;
    }

    uint8_t* Data() noexcept { return m_heap ? m_heap.Data() : m_inline; }
    uint8_t* Extend(uint64_t count) noexcept;
    bool Grow(uint32_t size) noexcept;
    void Wipe() noexcept;

    QRT_CLIENT_CONTEXT* m_context;
    HRESULT m_status;
    AllocationTag m_tag = AllocationTag::CommandData;
    bool m_wiped = false;
    uint32_t m_size = 0;
    ContextBuffer m_heap;
    alignas(8) uint8_t m_inline[InlineCapacity];
};

} // namespace qrt
