#include "driver_client/collection_requests.h"

#include "driver_client/request.h"

using namespace qrt;
using oxa::ByteView;

HRESULT QRT_CreateCollection(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t driverType,
                             const oxa::guid_t* persistentId, uint32_t* id) noexcept {
    constexpr uint32_t Persistent = 3;

    return Request(context, ClientKind::Any, Command::CollectionCreate)
        .U32(appId)
        .U32(driverType)
        .U32(persistentId ? Persistent : 0)
        .Value(FieldOf<oxa::guid_t>(persistentId))
        .SendExact(id, InvalidData);
}

HRESULT QRT_OpenCollection(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t driverType,
                           const oxa::guid_t* persistentId, uint32_t* id) noexcept {
    return Request(context, ClientKind::Any, Command::CollectionOpen)
        .U32(appId)
        .U32(driverType)
        .Bytes(persistentId, sizeof *persistentId)
        .SendExact(id, InvalidData);
}

HRESULT QRT_DeletePersistentCollection(QRT_CLIENT_CONTEXT* context, uint32_t appId,
                                       const oxa::guid_t& persistentId) noexcept {
    return Request(context, ClientKind::Any, Command::CollectionDeletePersistent).U32(appId).Value(persistentId).Send();
}

HRESULT QRT_DeletePersistentCollectionAlt(QRT_CLIENT_CONTEXT* context, const oxa::guid_t& persistentId,
                                          uint32_t appId) noexcept {
    return QRT_DeletePersistentCollection(context, appId, persistentId);
}

HRESULT QRT_CollectionQuery(QRT_CLIENT_CONTEXT* context, void* reply, uint32_t size, CollectionKey key,
                            Command command) noexcept {
    Request request(context, ClientKind::Any, command);
    request.Value(key);
    return size != 0 ? request.SendToFill(reply, size, InvalidData) : request.Send();
}

HRESULT QRT_CollectionRequest6a6(QRT_CLIENT_CONTEXT* context, CollectionKey key, uint32_t* answer) noexcept {
    return QRT_CollectionQuery(context, answer, sizeof *answer, key, Command::Request6a6);
}

HRESULT QRT_CollectionRequest6a7(QRT_CLIENT_CONTEXT* context, CollectionKey key,
                                 std::array<uint8_t, 16>* answer) noexcept {
    return QRT_CollectionQuery(context, answer, sizeof *answer, key, Command::Request6a7);
}

HRESULT QRT_ReleaseCollection(QRT_CLIENT_CONTEXT* context, CollectionKey key) noexcept {
    return QRT_CollectionQuery(context, nullptr, 0, key, Command::CollectionRelease);
}

HRESULT QRT_SaveCollection(QRT_CLIENT_CONTEXT* context, CollectionKey key) noexcept {
    return QRT_CollectionQuery(context, nullptr, 0, key, Command::CollectionSave);
}

HRESULT QRT_ClearCollection(QRT_CLIENT_CONTEXT* context, CollectionKey key) noexcept {
    return QRT_CollectionQuery(context, nullptr, 0, key, Command::CollectionClear);
}

HRESULT QRT_CollectionElementRequest(QRT_CLIENT_CONTEXT* context, Command command, CollectionKey key,
                                     ByteView data) noexcept {
    return Request(context, ClientKind::Any, command)
        .Tag(AllocationTag::CommandDataWithReply)
        .Value(key)
        .U32(data.size())
        .Bytes(data.data(), data.size())
        .U32(0)
        .Send();
}

HRESULT QRT_CollectionMatch(QRT_CLIENT_CONTEXT* context, CollectionKey key, ByteView element) noexcept {
    return QRT_CollectionElementRequest(context, Command::CollectionMatch, key, element);
}

HRESULT QRT_CollectionAdd(QRT_CLIENT_CONTEXT* context, CollectionKey key, ByteView element) noexcept {
    return QRT_CollectionElementRequest(context, Command::CollectionAdd, key, element);
}

HRESULT QRT_CollectionRemove(QRT_CLIENT_CONTEXT* context, CollectionKey key, ByteView element) noexcept {
    return QRT_CollectionElementRequest(context, Command::CollectionRemove, key, element);
}

HRESULT QRT_UlongCollectionSet(QRT_CLIENT_CONTEXT* context, CollectionKey key, ByteView list) noexcept {
    return QRT_CollectionElementRequest(context, Command::UlongCollectionSet, key, list);
}

HRESULT QRT_StringCollectionSet(QRT_CLIENT_CONTEXT* context, CollectionKey key, ByteView list) noexcept {
    return QRT_CollectionElementRequest(context, Command::StringCollectionSet, key, list);
}

HRESULT QRT_ModifyCollection(QRT_CLIENT_CONTEXT* context, Command command, CollectionKey key, ByteView added,
                             ByteView removed) noexcept {
    return Request(context, ClientKind::Any, command)
        .Tag(AllocationTag::CommandDataWithReply)
        .Value(key)
        .U32(added.size())
        .U32(removed.size())
        .Bytes(added.data(), added.size())
        .Bytes(removed.data(), removed.size())
        .U32(0)
        .Send();
}

HRESULT QRT_UlongCollectionModify(QRT_CLIENT_CONTEXT* context, CollectionKey key, ByteView added,
                                  ByteView removed) noexcept {
    return QRT_ModifyCollection(context, Command::UlongCollectionModify, key, added, removed);
}

HRESULT QRT_StringCollectionModify(QRT_CLIENT_CONTEXT* context, CollectionKey key, ByteView added,
                                   ByteView removed) noexcept {
    return QRT_ModifyCollection(context, Command::StringCollectionModify, key, added, removed);
}

HRESULT QRT_GetCollectionElements(QRT_CLIENT_CONTEXT* context, Command command, CollectionKey key,
                                  std::span<uint8_t> list, uint32_t* returned) noexcept {
    return Request(context, ClientKind::Any, command).Value(key).Send(list.data(), list.size(), returned);
}

HRESULT QRT_UlongCollectionGet(QRT_CLIENT_CONTEXT* context, CollectionKey key, std::span<uint8_t> list,
                               uint32_t* returned) noexcept {
    return QRT_GetCollectionElements(context, Command::UlongCollectionGet, key, list, returned);
}

HRESULT QRT_StringCollectionGet(QRT_CLIENT_CONTEXT* context, CollectionKey key, std::span<uint8_t> list,
                                uint32_t* returned) noexcept {
    return QRT_GetCollectionElements(context, Command::StringCollectionGet, key, list, returned);
}
