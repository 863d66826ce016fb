#include "driver_client/request.h"

#include <fltuser.h>

#include <algorithm>

HRESULT QRT_CheckStringLength(const wchar_t* text, uint32_t* byteLength) noexcept {
    constexpr uint32_t Limit = qrt::StringLengthLimit;

    const uint32_t length = text ? wcsnlen(text, Limit) : Limit;
    if (byteLength)
        *byteLength = length < Limit ? length * sizeof(wchar_t) : 0;
    return length < Limit ? S_OK : E_INVALIDARG;
}

HRESULT QRT_SendRawMessage(QRT_CLIENT_CONTEXT* context, const void* request, uint32_t size, void* reply,
                           uint32_t capacity, uint32_t* returned) noexcept {
    DWORD count = 0;
    const HRESULT hr = FilterSendMessage(context->m_Port, const_cast<void*>(request), size, reply, capacity, &count);
    if (returned)
        *returned = count;
    return hr;
}

namespace qrt {

Request::Request(QRT_CLIENT_CONTEXT* context, ClientKind kind, Command command) noexcept
    : m_context(context), m_status(CheckContext(context, kind)) {
    Value(DriverRequestHeader{.m_Command = command});
}

Request& Request::Tag(AllocationTag tag) noexcept {
    m_tag = tag;
    return *this;
}

Request& Request::Wiped() noexcept {
    m_wiped = true;
    return *this;
}

Request& Request::Require(bool condition, HRESULT failure) noexcept {
    if (SUCCEEDED(m_status) && !condition)
        m_status = failure;
    return *this;
}

Request& Request::Bytes(const void* data, uint64_t size) noexcept {
    if (size == 0)
        return *this;
    if (uint8_t* room = Require(data != nullptr).Extend(size))
        std::memcpy(room, data, static_cast<size_t>(size));
    return *this;
}

Request& Request::Text(const WideText& text) noexcept {
    return Require(SUCCEEDED(text.status), text.status).Bytes(text.characters, text.size);
}

Request& Request::Zeros(uint64_t count) noexcept {
    if (uint8_t* room = Extend(count))
        std::memset(room, 0, static_cast<size_t>(count));
    return *this;
}

Request& Request::PadTo(uint64_t size) noexcept {
    return size > m_size ? Zeros(size - m_size) : *this;
}

Request& Request::PatchU32(uint32_t offset, uint32_t value) noexcept {
    if (SUCCEEDED(Require(uint64_t{offset} + sizeof value <= m_size).Status()))
        std::memcpy(Data() + offset, &value, sizeof value);
    return *this;
}

HRESULT Request::Send(void* reply, uint32_t capacity, uint32_t* returned) noexcept {
    if (FAILED(m_status))
        return m_status;
    return QRT_SendRawMessage(m_context, Data(), m_size, reply, capacity, returned);
}

HRESULT Request::SendSized(void* reply, uint32_t* size, uint32_t minimum, HRESULT wrongSize) noexcept {
    const uint32_t capacity = FieldOf(size);
    uint32_t returned = 0;
    const HRESULT hr = RequireBuffer(reply, size).Send(reply, capacity, &returned);
    if (FAILED(hr))
        return hr;
    if (returned < minimum || returned > capacity)
        return wrongSize;
    Put(size, returned);
    return hr;
}

uint8_t* Request::Extend(uint64_t count) noexcept {
    const auto size = oxa::CheckedSum(m_size, count);
    Require(size.has_value());
    if (!size || FAILED(m_status))
        return nullptr;
    if (*size > (m_heap ? m_heap.Size() : InlineCapacity) && !Grow(*size))
        return nullptr;
    return Data() + std::exchange(m_size, *size);
}

bool Request::Grow(uint32_t size) noexcept {
    // Room for the terminator and padding that follow a long field, so that most requests allocate once.
    constexpr uint32_t Spare = 64;

    const uint32_t capacity = oxa::CheckedSum(size, std::max(Spare, m_heap.Size())).value_or(size);
    ContextBuffer grown(*m_context, capacity, m_tag);
    if (!grown) {
        m_status = E_OUTOFMEMORY;
        return false;
    }
    std::memcpy(grown.Data(), Data(), m_size);
    Wipe();
    m_heap = std::move(grown);
    return true;
}

void Request::Wipe() noexcept {
    if (m_wiped)
        SecureZeroMemory(Data(), m_size);
}

} // namespace qrt
