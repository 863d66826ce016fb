#pragma once

// Requests about the file of a plain client's message. Only a plain client may send them. Pointers are required
// unless they are called optional, and the caller frees a block that it is handed through the context.

#include "driver_client/client_message.h"

namespace qrt {

/// Sub-command 6: the verdict on a message that has been answered already, with `data` behind it.
HRESULT SendLateVerdict(QRT_CLIENT_CONTEXT* context, const void* message, const ClientVerdict& verdict,
                        oxa::ByteView data) noexcept;

struct ClientListRecord {
    uint32_t value = 0;
    /// The record's last item of type 3 or 13.
    oxa::ByteView data;
    uint32_t dataType = 0;
};

} // namespace qrt

/// `QRT_SendFileContextRequest` for the message's file.
HRESULT QRT_SendClientFileContextRequest(QRT_CLIENT_CONTEXT* context, const void* message, const void* subRecord,
                                         uint32_t subSize, void* reply, uint32_t* replySize) noexcept;

/// Up to 128 and 2048 bytes. A failed request, like an empty reply, gives E_FAIL. `size` is optional.
HRESULT QRT_ClientQueryFileContext4(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept;
HRESULT QRT_ClientQueryFileContext5(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept;
/// As much as the driver says it has; E_FAIL when it does not say.
HRESULT QRT_ClientQueryFileContext8(QRT_CLIENT_CONTEXT* context, const void* message, void** reply,
                                    uint32_t* size) noexcept;

HRESULT QRT_ClientFileContextSet6(QRT_CLIENT_CONTEXT* context, const void* message,
                                  const qrt::ClientVerdict& verdict) noexcept;
HRESULT QRT_ClientMessageRequest7(QRT_CLIENT_CONTEXT* context, const void* message) noexcept;
/// `size` is 16 on entry and the driver's count on return. What the driver leaves out is zero.
HRESULT QRT_ClientGetFileId(QRT_CLIENT_CONTEXT* context, const void* message, void* fileId, uint32_t* size) noexcept;

/// Reads the record of a reply at `*offset`, and moves on to the next. E_FAIL when there is none or an item overruns
/// the reply, E_INVALIDARG for an offset beyond it.
HRESULT QRT_ParseClientListRecord(const void* reply, uint32_t size, uint32_t* offset,
                                  qrt::ClientListRecord* record) noexcept;
