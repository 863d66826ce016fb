#pragma once

// Requests that are a command and an opaque payload. Clients of either kind may send them.

#include "driver_client/commands.h"
#include "driver_client/context.h"

HRESULT QRT_SendCommand(QRT_CLIENT_CONTEXT* context, qrt::Command command) noexcept;
HRESULT QRT_SendCommandValue(QRT_CLIENT_CONTEXT* context, qrt::Command command, uint32_t value) noexcept;
HRESULT QRT_SendCommandData(QRT_CLIENT_CONTEXT* context, qrt::Command command, const void* data,
                            uint32_t size) noexcept;

/// `returned`, which may be null, is the driver's count, also on failure.
HRESULT QRT_SendCommandWithReply(QRT_CLIENT_CONTEXT* context, void* reply, qrt::Command command, uint32_t capacity,
                                 uint32_t* returned) noexcept;
HRESULT QRT_SendCommandDataWithReply(QRT_CLIENT_CONTEXT* context, qrt::Command command, const void* data, uint32_t size,
                                     void* reply, uint32_t capacity, uint32_t* returned) noexcept;

/// Asks about the file of an event. `subRecord` begins with a word that `fileContextId` replaces, followed by the
/// sub-command. `replySize`, which may be null, is the capacity on entry and the driver's count on return.
/// The request is wiped, since sub-records may carry keys.
HRESULT QRT_SendFileContextRequest(QRT_CLIENT_CONTEXT* context, uint32_t fileContextId, const void* subRecord,
                                   uint32_t subSize, void* reply, uint32_t* replySize) noexcept;
