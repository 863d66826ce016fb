#include "driver_client/logger_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/port.h"
#include "driver_client/request.h"

using namespace qrt;

namespace {

constexpr uint32_t RecordSizeOffset = 4;
/// All that is known of a record here: one word, and its size.
constexpr uint32_t RecordHeadSize = 8;

HRESULT PlaceCursor(std::optional<oxa::ByteView> rest, const void** cursor) noexcept {
    const auto record = rest ? LoggerRecordAt(*rest, RecordHeadSize) : std::nullopt;
    *cursor = record ? record->data() : nullptr;
    return record ? S_OK : E_POINTER;
}

} // namespace

std::optional<oxa::ByteView> qrt::LoggerRecordAt(oxa::ByteView rest, uint32_t headSize) noexcept {
    const auto size = oxa::ReadAt<uint32_t>(rest, RecordSizeOffset);
    return size && *size >= headSize ? oxa::Slice(rest, 0, *size) : std::nullopt;
}

HRESULT QRT_Logger_CheckAvailable(QRT_CLIENT_CONTEXT* context) noexcept {
    constexpr uint32_t LoggerFeature = 0x80000;

    if (const HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    uint32_t features = 0;
    if (FAILED(QRT_Requesta(context, &features)))
        return E_UNEXPECTED;
    return features & LoggerFeature ? S_OK : E_FAIL;
}

HRESULT QRT_Logger_Init(QRT_CLIENT_CONTEXT* context) noexcept {
    constexpr uint32_t ChannelParameter = 0x200000;
    return QRT_SendCommandValue(context, Command::LoggerInit, ChannelParameter);
}

HRESULT QRT_Logger_Done(QRT_CLIENT_CONTEXT* context) noexcept {
    return QRT_SendCommand(context, Command::LoggerDone);
}

HRESULT QRT_Logger_ChangeState(QRT_CLIENT_CONTEXT* context, uint32_t enable) noexcept {
    return QRT_SendCommand(context, enable ? Command::LoggerEnable : Command::LoggerDisable);
}

HRESULT QRT_Logger_Request7d(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return QRT_SendCommandValue(context, Command::LoggerRequest7d, value);
}

HRESULT QRT_Logger_Request7c(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t* size) noexcept {
    return Request(context, ClientKind::Any, Command::LoggerRequest7c).Require(reply && size).SendCounted(reply, size);
}

HRESULT QRT_Logger_Get(QRT_CLIENT_CONTEXT* context, uint32_t flags, uint32_t wait, void* batch,
                       uint32_t* size) noexcept {
    return QRT_Logger_GetEx(context, flags, wait, nullptr, 0, batch, size);
}

HRESULT QRT_Logger_GetEx(QRT_CLIENT_CONTEXT* context, uint32_t flags, uint32_t wait, const uint64_t* marks,
                         int32_t count, void* batch, uint32_t* size) noexcept {
    const uint32_t markCount = marks && count > 0 ? count : 0;
    return Request(context, ClientKind::Any, Command::LoggerGet)
        .Tag(AllocationTag::LoggerAcknowledgements)
        .Require((flags & ~LoggerGetFlag) == 0 && batch && size)
        .U32(flags)
        .U32(wait)
        .Zeros(12)
        .U32(markCount)
        .Bytes(marks, uint64_t{markCount} * sizeof *marks)
        .SendCounted(batch, size);
}

HRESULT QRT_Logger_GetEx2(QRT_CLIENT_CONTEXT* context, uint32_t flags, uint32_t wait, void* batch, uint32_t* size,
                          const uint64_t* marks, int32_t count) noexcept {
    return QRT_Logger_GetEx(context, flags, wait, marks, count, batch, size);
}

HRESULT QRT_Logger_GetFirstRecord(const void* batch, uint32_t size, const void** cursor) noexcept {
    if (!batch || size == 0 || !cursor)
        return E_INVALIDARG;
    return PlaceCursor(oxa::ViewBytes(batch, size), cursor);
}

HRESULT QRT_Logger_GetNextRecord(const void* batch, uint32_t size, const void** cursor) noexcept {
    if (!batch || size == 0 || !cursor || !*cursor)
        return E_INVALIDARG;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(*cursor) - reinterpret_cast<uintptr_t>(batch);
    const auto rest = oxa::Slice(oxa::ViewBytes(batch, size), offset);
    const auto current = rest ? LoggerRecordAt(*rest, RecordHeadSize) : std::nullopt;
    return PlaceCursor(current ? oxa::Slice(*rest, current->size()) : std::nullopt, cursor);
}
