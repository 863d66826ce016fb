#pragma once

// The driver client is a set of plain functions. Each takes the client context first, returns an HRESULT and never
// throws. Requests may be sent on one context from any number of threads.

#include <oxa/util/byte_reader.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <utility>

namespace qrt {

/// Tells the allocator who asks.
enum class AllocationTag : uint32_t {
    Context = 3001,
    LongMessage = 3002,
    ClientMessageBlock = 3003,
    FileContextRequest = 3004,
    Registration = 3005,
    ApplicationItems = 3006,
    SmallFileQuery = 3008,
    LargeFileQuery = 3009,
    ProcessList = 3010,
    Liste = 3011,
    ProbedFileQuery = 3012,
    CommandData = 3014,
    Name = 3015,
    FilterDescription = 3016,
    TwoStepFetch = 3017,
    Request38 = 3018,
    WorkBuffer = 3019,
    Request5a = 3020,
    FullDiskEncryption = 3021,
    CommandDataWithReply = 3022,
    PathRecord = 3023,
    LoggerAcknowledgements = 3024,
    MediaHashRequest = 3025,
    MediaHashReply = 3026,
    EventFileRequest10 = 3027,
    ClientEventFileRequest10 = 3028,
    EventFileRequest13 = 3029,
    EventFileRequest15 = 3030,
    EventFileRequest14 = 3031,
    EventFileRequest16 = 3032,
    EventFileRequest17 = 3033,
    ImageLoadMode = 3035,
};

enum class ClientKind : uint32_t {
    Application = 0, ///< takes events; one for the process
    Plain = 1,
    Any = 2, ///< never the kind of a context: a request that both kinds may send
};

using ClientId = std::array<uint8_t, 16>;

/// Returns null when there is no memory.
using AllocCallback = void* (*)(void* allocatorContext, uint32_t size, AllocationTag tag);
/// Frees `*block` unless it is null, and sets it to null.
using FreeCallback = void (*)(void* allocatorContext, void** block);
using TakeMessageBlockCallback = void* (*)(void* messageContext);
using GiveMessageBlockCallback = void (*)(void* messageContext, void* block);

} // namespace qrt

/// One connection to the driver's port. The registration functions make and free it.
struct QRT_CLIENT_CONTEXT {
    HANDLE m_Port = INVALID_HANDLE_VALUE;
    uint32_t m_Concurrency = 0;
    HANDLE m_CompletionPort = INVALID_HANDLE_VALUE;
    qrt::AllocCallback m_Alloc = nullptr;
    qrt::FreeCallback m_Free = nullptr;
    void* m_AllocatorContext = nullptr;
    qrt::TakeMessageBlockCallback m_TakeMessageBlock = nullptr;
    qrt::GiveMessageBlockCallback m_GiveMessageBlock = nullptr;
    void* m_MessageContext = nullptr;
    void* m_WorkBuffer = nullptr;
    std::atomic<int32_t> m_PendingReads = 0;
    qrt::ClientKind m_Kind = qrt::ClientKind::Application;
    /// An application client's identifier, or a plain client's registration value in the first four bytes.
    qrt::ClientId m_Identity = {};
};
static_assert(sizeof(QRT_CLIENT_CONTEXT) == 64);

namespace qrt {

// Answers of the driver and of the client, beside the platform's E_ codes.
constexpr HRESULT InvalidData = __HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
constexpr HRESULT InsufficientBuffer = __HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
constexpr HRESULT MoreData = __HRESULT_FROM_WIN32(ERROR_MORE_DATA);
constexpr HRESULT NotFound = __HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

/// E_INVALIDARG without a context, E_NOINTERFACE without a port, E_UNEXPECTED for a client of the other kind.
HRESULT CheckContext(const QRT_CLIENT_CONTEXT* context, ClientKind kind = ClientKind::Any) noexcept;

/// Owns a block of a context's allocator.
class ContextBuffer {
public:
    ContextBuffer() noexcept = default;
    /// The block is zeroed. The buffer is empty when there is no memory.
    ContextBuffer(const QRT_CLIENT_CONTEXT& context, uint32_t size, AllocationTag tag) noexcept;
    ContextBuffer(ContextBuffer&& other) noexcept { *this = std::move(other); }
    ContextBuffer& operator=(ContextBuffer&& other) noexcept;
    ~ContextBuffer() { Free(); }

    explicit operator bool() const noexcept { return m_block != nullptr; }
    uint8_t* Data() const noexcept { return static_cast<uint8_t*>(m_block); }
    uint32_t Size() const noexcept { return m_size; }
    oxa::ByteView View() const noexcept { return {Data(), m_size}; }

    /// The caller frees the block through the context's free callback.
    [[nodiscard]] void* Detach() noexcept;

private:
    void Free() noexcept;

    const QRT_CLIENT_CONTEXT* m_context = nullptr;
    void* m_block = nullptr;
    uint32_t m_size = 0;
};

} // namespace qrt
