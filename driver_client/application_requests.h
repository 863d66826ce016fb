#pragma once

// Applications and their filters. Only the application client may send these, except for 0x3ff, 0x400, 0x403, 0x404
// and the offline events, which any client may.

#include "driver_client/commands.h"
#include "driver_client/context.h"

#include <oxa/rtl/types.h>

/// The driver takes longer records too: `m_Size` is at least 32 and a multiple of 8.
struct ApplicationRegistrationRecord {
    uint32_t m_Size = sizeof(ApplicationRegistrationRecord);
    uint32_t m_Version = 1;
    uint32_t m_Value1 = 0;
    uint32_t m_Value3 = 0;
    uint32_t m_Value2 = 0;
    uint32_t m_Value4 = 0;
    uint32_t m_Value5 = 0;
    uint32_t m_Padding = 0;
};
static_assert(sizeof(ApplicationRegistrationRecord) == 32);

/// The head of one condition of a filter. `m_Size` bytes of value follow it.
struct FilterParameterBlock {
    uint32_t m_Id;
    uint32_t m_Mode;
    uint32_t m_Kind;
    uint32_t m_Size;
};
static_assert(sizeof(FilterParameterBlock) == 16);

namespace qrt {

class Request;

/// What a filter-add request says. Every pointer may be null.
struct FilterSettings {
    uint32_t appId = 0;
    const oxa::guid_t* persistentId = nullptr;
    uint32_t timeout = 0;
    uint32_t flags = 0;
    uint32_t hookId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t word56 = 0;
    uint32_t word60 = 0;
    uint32_t processingType = 0;
    const uint32_t* option = nullptr;
    /// Null exactly when `parameterCount` is 0.
    const FilterParameterBlock* const* parameters = nullptr;
    uint32_t parameterCount = 0;
    uint32_t exclusivePids = 0; ///< a collection id, or 0
    uint32_t inclusivePids = 0;
    /// Begins with its own size as 32 bits, a multiple of 8.
    const void* schedule = nullptr;
};

/// The word by which a filter record tells that its option is absent, 0, or something else.
uint32_t FilterForm(const uint32_t* option) noexcept;

/// Appends the blocks back to back. A null block, or an array and a count that disagree, give E_INVALIDARG.
Request& AppendParameterBlocks(Request& request, const FilterParameterBlock* const* blocks, uint32_t count) noexcept;

} // namespace qrt

HRESULT QRT_AgApplicationRegisterEx(QRT_CLIENT_CONTEXT* context, const ApplicationRegistrationRecord* record,
                                    uint32_t* appId) noexcept;
HRESULT QRT_AgApplicationUnregister(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept;
HRESULT QRT_AgResetVerdictCache(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept;

/// `size` is the capacity, at least 4, on entry and the driver's count on return. `qrt::NotFound` says that there are
/// no events, `qrt::InsufficientBuffer` that they need more room.
HRESULT QRT_AgGetOfflineEvents(QRT_CLIENT_CONTEXT* context, uint32_t appId, void* events, uint32_t* size) noexcept;

/// The filter-add record under any command, from a client of either kind. `filterId` may be null; a successful reply
/// without the 4-byte id leaves it as it was.
HRESULT QRT_SendFilterAddRequest(QRT_CLIENT_CONTEXT* context, qrt::Command command, const qrt::FilterSettings& filter,
                                 uint32_t* filterId) noexcept;
/// Sends 0 for `word56` and `word60`.
HRESULT QRT_AgFilterAdd(QRT_CLIENT_CONTEXT* context, qrt::FilterSettings filter, uint32_t* filterId) noexcept;
HRESULT QRT_AgFilterDel(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId) noexcept;
HRESULT QRT_AgFilterDelAlt(QRT_CLIENT_CONTEXT* context, uint32_t filterId, uint32_t appId) noexcept;
HRESULT QRT_AgFilterDelByPersistentId(QRT_CLIENT_CONTEXT* context, uint32_t appId,
                                      const oxa::guid_t* persistentId) noexcept;
HRESULT QRT_AgFilterSavePermanent(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept;
HRESULT QRT_AgFilterDeletePermanent(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept;

/// How the driver's description of a filter begins.
struct FilterDescriptionHead {
    uint32_t m_Reserved[3];
    uint32_t m_FilterId;
};
static_assert(sizeof(FilterDescriptionHead) == 16);

/// The size of the description of the filter with that id, or with that persistent identifier, which may be null.
HRESULT QRT_AgFilterTransmit3SizeGet(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId,
                                     const oxa::guid_t* persistentId, uint32_t* size) noexcept;
/// The description holds at least a `FilterDescriptionHead`. The caller frees it through the context's allocator.
HRESULT QRT_AgFilterTransmit3(QRT_CLIENT_CONTEXT* context, uint32_t appId, const oxa::guid_t* persistentId,
                              void** description) noexcept;

/// `value` is sent, and replaced by the driver's.
HRESULT QRT_AgRequest3ea(QRT_CLIENT_CONTEXT* context, uint32_t* value, uint32_t second, uint32_t third,
                         uint32_t fourth) noexcept;
HRESULT QRT_AgRequest3f5(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept;
HRESULT QRT_AgRequest3f8(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t* answer) noexcept;
HRESULT QRT_AgRequest3fa(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId) noexcept;
HRESULT QRT_AgRequest3fb(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId) noexcept;
HRESULT QRT_AgRequest3fe(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint8_t flag) noexcept;
HRESULT QRT_AgRequest3ff(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept;
HRESULT QRT_AgRequest400(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint8_t flag) noexcept;
HRESULT QRT_AgRequest403(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint8_t flag) noexcept;
HRESULT QRT_AgRequest404(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t* answer) noexcept;
HRESULT QRT_AgRequest407(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t* answer) noexcept;
HRESULT QRT_AgRequest408(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t value) noexcept;
/// `items` is null exactly when `count` is 0.
HRESULT QRT_AgRequest409(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t value, const uint64_t* items,
                         uint32_t count) noexcept;
HRESULT QRT_AgNotImplemented() noexcept;
