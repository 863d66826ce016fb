#pragma once

// Sets of numbers or of strings that the driver keeps for an application. Clients of either kind may send these.
//
// One element is a 32-bit number, or the characters of a string without a terminator. In a list the elements lie
// back to back, each string behind its length in bytes as 32 bits.

#include "driver_client/commands.h"
#include "driver_client/context.h"

#include <oxa/rtl/types.h>

namespace qrt {

/// Names a collection, as it does on the wire.
struct CollectionKey {
    uint32_t appId = 0;
    uint32_t id = 0;
};
static_assert(sizeof(CollectionKey) == 8);

} // namespace qrt

/// `driverType` is 1 to 10. With a `persistentId` the collection outlives its release.
HRESULT QRT_CreateCollection(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t driverType,
                             const oxa::guid_t* persistentId, uint32_t* id) noexcept;
HRESULT QRT_OpenCollection(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t driverType,
                           const oxa::guid_t* persistentId, uint32_t* id) noexcept;
HRESULT QRT_DeletePersistentCollection(QRT_CLIENT_CONTEXT* context, uint32_t appId,
                                       const oxa::guid_t& persistentId) noexcept;
HRESULT QRT_DeletePersistentCollectionAlt(QRT_CLIENT_CONTEXT* context, const oxa::guid_t& persistentId,
                                          uint32_t appId) noexcept;

/// The reply must be `size` bytes long, unless `size` is 0.
HRESULT QRT_CollectionQuery(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t size, qrt::CollectionKey key,
                            qrt::Command command) noexcept;
HRESULT QRT_CollectionRequest6a6(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, uint32_t* answer) noexcept;
HRESULT QRT_CollectionRequest6a7(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key,
                                 std::array<uint8_t, 16>* answer) noexcept;
HRESULT QRT_ReleaseCollection(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key) noexcept;
HRESULT QRT_SaveCollection(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key) noexcept;
HRESULT QRT_ClearCollection(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key) noexcept;

HRESULT QRT_CollectionElementRequest(QRT_CLIENT_CONTEXT* context, qrt::Command command, qrt::CollectionKey key,
                                     oxa::ByteView data) noexcept;
/// `qrt::NotFound` when the element is absent.
HRESULT QRT_CollectionMatch(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, oxa::ByteView element) noexcept;
HRESULT QRT_CollectionAdd(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, oxa::ByteView element) noexcept;
HRESULT QRT_CollectionRemove(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, oxa::ByteView element) noexcept;
HRESULT QRT_UlongCollectionSet(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, oxa::ByteView list) noexcept;
HRESULT QRT_StringCollectionSet(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, oxa::ByteView list) noexcept;

HRESULT QRT_ModifyCollection(QRT_CLIENT_CONTEXT* context, qrt::Command command, qrt::CollectionKey key,
                             oxa::ByteView added, oxa::ByteView removed) noexcept;
HRESULT QRT_UlongCollectionModify(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, oxa::ByteView added,
                                  oxa::ByteView removed) noexcept;
HRESULT QRT_StringCollectionModify(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, oxa::ByteView added,
                                   oxa::ByteView removed) noexcept;

/// `list` may be empty. `returned` is the driver's count: with `qrt::InsufficientBuffer`, the size that it needs.
HRESULT QRT_GetCollectionElements(QRT_CLIENT_CONTEXT* context, qrt::Command command, qrt::CollectionKey key,
                                  std::span<uint8_t> list, uint32_t* returned) noexcept;
HRESULT QRT_UlongCollectionGet(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, std::span<uint8_t> list,
                               uint32_t* returned) noexcept;
HRESULT QRT_StringCollectionGet(QRT_CLIENT_CONTEXT* context, qrt::CollectionKey key, std::span<uint8_t> list,
                                uint32_t* returned) noexcept;
