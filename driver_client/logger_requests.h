#pragma once

// The logger channel, which carries the events that the driver does not wait for. Its one reader opens it, enables it,
// reads batch after batch, and closes it. The client keeps no state of the channel.

#include "driver_client/context.h"

namespace qrt {

/// The one flag that a batch request may carry.
constexpr uint32_t LoggerGetFlag = 0x10;
constexpr uint32_t LoggerWaitForever = 0xffffffff;

// What a batch request answers beside success and `NotFound`.
constexpr HRESULT LoggerTimeout = __HRESULT_FROM_WIN32(WAIT_TIMEOUT);
constexpr HRESULT LoggerDataLoss = __HRESULT_FROM_WIN32(ERROR_DEVICE_REINITIALIZATION_NEEDED);
constexpr HRESULT LoggerAbandoned = __HRESULT_FROM_WIN32(WAIT_ABANDONED_0);
constexpr HRESULT LoggerAborted = __HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);

/// The record at the start of `rest`, as long as its size field says. Nothing when that is less than `headSize` or
/// more than there is.
std::optional<oxa::ByteView> LoggerRecordAt(oxa::ByteView rest, uint32_t headSize) noexcept;

} // namespace qrt

/// E_FAIL when the driver has no logger channel, E_UNEXPECTED when it does not tell.
HRESULT QRT_Logger_CheckAvailable(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Logger_Init(QRT_CLIENT_CONTEXT* context) noexcept;
/// Also ends a batch request that is waiting.
HRESULT QRT_Logger_Done(QRT_CLIENT_CONTEXT* context) noexcept;
HRESULT QRT_Logger_ChangeState(QRT_CLIENT_CONTEXT* context, uint32_t enable) noexcept;
HRESULT QRT_Logger_Request7d(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;

// `*size` is the capacity on entry and the driver's count on return, which may exceed the capacity.

HRESULT QRT_Logger_Request7c(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t* size) noexcept;
HRESULT QRT_Logger_Get(QRT_CLIENT_CONTEXT* context, uint32_t flags, uint32_t wait, void* batch,
                       uint32_t* size) noexcept;
/// Acknowledges the records of `marks` and waits for the next batch.
HRESULT QRT_Logger_GetEx(QRT_CLIENT_CONTEXT* context, uint32_t flags, uint32_t wait, const uint64_t* marks,
                         int32_t count, void* batch, uint32_t* size) noexcept;
HRESULT QRT_Logger_GetEx2(QRT_CLIENT_CONTEXT* context, uint32_t flags, uint32_t wait, void* batch, uint32_t* size,
                          const uint64_t* marks, int32_t count) noexcept;

// Where no whole record follows, the cursor becomes null and the result is E_POINTER.

HRESULT QRT_Logger_GetFirstRecord(const void* batch, uint32_t size, const void** cursor) noexcept;
HRESULT QRT_Logger_GetNextRecord(const void* batch, uint32_t size, const void** cursor) noexcept;
