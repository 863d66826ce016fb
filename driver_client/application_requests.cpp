#include "driver_client/application_requests.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

using namespace qrt;

namespace {

constexpr uint32_t ApplicationRequestSize = 24;
constexpr uint32_t FilterRequestSize = 40;
constexpr uint32_t RecordAlignment = 8;

/// The fixed part of the filter-add request. The schedule and the parameter blocks follow; offsets count from here.
struct FilterAddRecord {
    uint32_t m_Size = 0;
    uint32_t m_Form;
    uint32_t m_AppId;
    uint32_t m_Option;
    uint32_t m_HookId;
    uint32_t m_Major;
    uint32_t m_Minor;
    uint32_t m_ProcessingType;
    uint32_t m_Flags;
    uint32_t m_Timeout;
    uint32_t m_Words[2];
    uint32_t m_ExclusivePids;
    uint32_t m_InclusivePids;
    uint32_t m_ParameterOffset;
    uint32_t m_ParameterCount;
    oxa::guid_t m_PersistentId;
    uint32_t m_ScheduleOffset;
    uint32_t m_Padding = 0;
};
static_assert(sizeof(FilterAddRecord) == 88 && offsetof(FilterAddRecord, m_PersistentId) == 64);

enum class EventFileQuery : uint32_t { FileId = 0xe, ChangeRecord = 0xf };

/// The first word of a caller's record, which need not be aligned; 0 without a record.
uint32_t FirstWord(const void* record) noexcept {
    return record ? *oxa::ReadAt<uint32_t>(oxa::ViewBytes(record, sizeof(uint32_t))) : 0;
}

oxa::guid_t OrZero(const oxa::guid_t* id) noexcept {
    return id ? *id : oxa::guid_t();
}

/// A flag byte and its padding are the same bytes as a word with that value.
HRESULT SendForApplication(QRT_CLIENT_CONTEXT* context, ClientKind kind, Command command, uint32_t appId,
                           uint32_t value = 0) noexcept {
    return Request(context, kind, command).U32(appId).U32(value).Send();
}

HRESULT SendForFilter(QRT_CLIENT_CONTEXT* context, Command command, uint32_t appId, uint32_t filterId) noexcept {
    return Request(context, ClientKind::Application, command).U32(appId).U32(filterId).PadTo(FilterRequestSize).Send();
}

/// `reply` is zero behind the driver's bytes.
HRESULT QueryEventFile(QRT_CLIENT_CONTEXT* context, const void* event, EventFileQuery query, std::span<uint32_t> reply,
                       uint32_t minimum) noexcept {
    const uint32_t subRecord[5] = {0, static_cast<uint32_t>(query)};
    uint32_t size = reply.size_bytes();
    const HRESULT hr = QRT_AgSendFileContextRequest(context, event, subRecord, sizeof subRecord, reply.data(), &size);
    return SUCCEEDED(hr) && size < minimum ? InvalidData : hr;
}

} // namespace

uint32_t qrt::FilterForm(const uint32_t* option) noexcept {
    constexpr uint32_t WithoutOption = 5;
    constexpr uint32_t WithZeroOption = 6;
    constexpr uint32_t WithOption = 7;

    if (!option)
        return WithoutOption;
    return *option == 0 ? WithZeroOption : WithOption;
}

Request& qrt::AppendParameterBlocks(Request& request, const FilterParameterBlock* const* blocks,
                                    uint32_t count) noexcept {
    request.Require((blocks != nullptr) == (count != 0));
    for (uint32_t i = 0; i < count && SUCCEEDED(request.Status()); ++i)
        request.Bytes(blocks[i], uint64_t{sizeof(FilterParameterBlock)} + (blocks[i] ? blocks[i]->m_Size : 0));
    return request;
}

HRESULT QRT_AgApplicationRegisterEx(QRT_CLIENT_CONTEXT* context, const ApplicationRegistrationRecord* record,
                                    uint32_t* appId) noexcept {
    const uint32_t size = FirstWord(record);
    return Request(context, ClientKind::Application, Command::ApplicationRegister)
        .Tag(AllocationTag::Registration)
        .Require(size >= sizeof *record && size % RecordAlignment == 0)
        .Bytes(record, size)
        .SendExact(appId);
}

HRESULT QRT_AgApplicationUnregister(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept {
    return SendForApplication(context, ClientKind::Application, Command::ApplicationUnregister, appId);
}

HRESULT QRT_AgResetVerdictCache(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept {
    return SendForApplication(context, ClientKind::Application, Command::ResetVerdictCache, appId);
}

HRESULT QRT_AgGetOfflineEvents(QRT_CLIENT_CONTEXT* context, uint32_t appId, void* events, uint32_t* size) noexcept {
    const uint32_t capacity = size ? *size : 0;
    return Request(context, ClientKind::Any, Command::GetOfflineEvents)
        .Require(events && capacity >= sizeof(uint32_t))
        .U32(appId)
        .Send(events, capacity, size);
}

HRESULT QRT_SendFilterAddRequest(QRT_CLIENT_CONTEXT* context, Command command, const FilterSettings& filter,
                                 uint32_t* filterId) noexcept {
    constexpr uint32_t FixedSize = sizeof(FilterAddRecord);

    const uint32_t scheduleSize = FirstWord(filter.schedule);
    const FilterAddRecord record = {
        .m_Form = FilterForm(filter.option),
        .m_AppId = filter.appId,
        .m_Option = FirstWord(filter.option),
        .m_HookId = filter.hookId,
        .m_Major = filter.major,
        .m_Minor = filter.minor,
        .m_ProcessingType = filter.processingType,
        .m_Flags = filter.flags,
        .m_Timeout = filter.timeout,
        .m_Words = {filter.word56, filter.word60},
        .m_ExclusivePids = filter.exclusivePids,
        .m_InclusivePids = filter.inclusivePids,
        .m_ParameterOffset = FixedSize + scheduleSize,
        .m_ParameterCount = filter.parameterCount,
        .m_PersistentId = OrZero(filter.persistentId),
        .m_ScheduleOffset = filter.schedule ? FixedSize : 0,
    };

    Request request(context, ClientKind::Any, command);
    request.Tag(AllocationTag::Registration).Require(scheduleSize % RecordAlignment == 0);
    request.Value(record).Bytes(filter.schedule, scheduleSize);
    AppendParameterBlocks(request, filter.parameters, filter.parameterCount);
    request.PatchU32(sizeof(DriverRequestHeader), request.Size() - sizeof(DriverRequestHeader));

    uint32_t unwanted = 0;
    return request.SendExact(filterId ? filterId : &unwanted);
}

HRESULT QRT_AgFilterAdd(QRT_CLIENT_CONTEXT* context, FilterSettings filter, uint32_t* filterId) noexcept {
    if (const HRESULT hr = CheckContext(context, ClientKind::Application); FAILED(hr))
        return hr;
    filter.word56 = filter.word60 = 0;
    return QRT_SendFilterAddRequest(context, Command::FilterAdd, filter, filterId);
}

HRESULT QRT_AgFilterDel(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId) noexcept {
    return SendForFilter(context, Command::FilterDelete, appId, filterId);
}

HRESULT QRT_AgFilterDelAlt(QRT_CLIENT_CONTEXT* context, uint32_t filterId, uint32_t appId) noexcept {
    return QRT_AgFilterDel(context, appId, filterId);
}

HRESULT QRT_AgFilterDelByPersistentId(QRT_CLIENT_CONTEXT* context, uint32_t appId,
                                      const oxa::guid_t* persistentId) noexcept {
    return Request(context, ClientKind::Application, Command::FilterDelete)
        .U32(appId)
        .U32(0)
        .Bytes(persistentId, sizeof *persistentId)
        .Send();
}

HRESULT QRT_AgFilterSavePermanent(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept {
    return SendForApplication(context, ClientKind::Application, Command::FilterSavePermanent, appId);
}

HRESULT QRT_AgFilterDeletePermanent(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept {
    return SendForApplication(context, ClientKind::Application, Command::FilterDeletePermanent, appId);
}

HRESULT QRT_AgFilterTransmit3SizeGet(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId,
                                     const oxa::guid_t* persistentId, uint32_t* size) noexcept {
    const HRESULT hr = Request(context, ClientKind::Application, Command::FilterDescriptionSize)
                           .U32(appId)
                           .U32(filterId)
                           .Value(OrZero(persistentId))
                           .SendExact(size);
    return SUCCEEDED(hr) && *size == 0 ? E_UNEXPECTED : hr;
}

HRESULT QRT_AgFilterTransmit3(QRT_CLIENT_CONTEXT* context, uint32_t appId, const oxa::guid_t* persistentId,
                              void** description) noexcept {
    if (!description)
        return E_INVALIDARG;
    uint32_t size = 0;
    if (const HRESULT hr = QRT_AgFilterTransmit3SizeGet(context, appId, 0, persistentId, &size); FAILED(hr))
        return hr;
    if (size < sizeof(FilterDescriptionHead))
        return E_UNEXPECTED;

    ContextBuffer buffer(*context, size, AllocationTag::FilterDescription);
    if (!buffer)
        return E_OUTOFMEMORY;
    uint32_t returned = 0;
    const HRESULT hr = Request(context, ClientKind::Application, Command::FilterDescription)
                           .U32(appId)
                           .U32(0)
                           .Value(OrZero(persistentId))
                           .Send(buffer.Data(), size, &returned);
    if (FAILED(hr) || returned != size)
        return E_UNEXPECTED;
    *description = buffer.Detach();
    return S_OK;
}

HRESULT QRT_AgRequest3ea(QRT_CLIENT_CONTEXT* context, uint32_t* value, uint32_t second, uint32_t third,
                         uint32_t fourth) noexcept {
    return Request(context, ClientKind::Application, Command::Request3ea)
        .Bytes(value, sizeof *value)
        .U32(second)
        .U32(third)
        .U32(fourth)
        .SendExact(value);
}

HRESULT QRT_AgRequest3f5(QRT_CLIENT_CONTEXT* context, uint32_t value) noexcept {
    return SendForApplication(context, ClientKind::Application, Command::Request3f5, value);
}

HRESULT QRT_AgRequest3f8(QRT_CLIENT_CONTEXT* context, uint32_t first, uint32_t second, uint32_t* answer) noexcept {
    return Request(context, ClientKind::Application, Command::Request3f8)
        .U32(first)
        .U32(second)
        .PadTo(FilterRequestSize)
        .SendExact(answer);
}

HRESULT QRT_AgRequest3fa(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId) noexcept {
    return SendForFilter(context, Command::Request3fa, appId, filterId);
}

HRESULT QRT_AgRequest3fb(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t filterId) noexcept {
    return SendForFilter(context, Command::Request3fb, appId, filterId);
}

HRESULT QRT_AgRequest3fe(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint8_t flag) noexcept {
    return SendForApplication(context, ClientKind::Application, Command::Request3fe, appId, flag);
}

HRESULT QRT_AgRequest3ff(QRT_CLIENT_CONTEXT* context, uint32_t appId) noexcept {
    return SendForApplication(context, ClientKind::Any, Command::Request3ff, appId);
}

HRESULT QRT_AgRequest400(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint8_t flag) noexcept {
    return SendForApplication(context, ClientKind::Any, Command::Request400, appId, flag);
}

HRESULT QRT_AgRequest403(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint8_t flag) noexcept {
    return SendForApplication(context, ClientKind::Any, Command::Request403, appId, flag);
}

HRESULT QRT_AgRequest404(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t* answer) noexcept {
    return Request(context, ClientKind::Any, Command::Request404)
        .U32(appId)
        .PadTo(ApplicationRequestSize)
        .SendExact(answer, InvalidData);
}

HRESULT QRT_AgRequest407(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t* answer) noexcept {
    return Request(context, ClientKind::Application, Command::Request407)
        .U32(appId)
        .PadTo(ApplicationRequestSize)
        .SendExact(answer);
}

HRESULT QRT_AgRequest408(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t value) noexcept {
    return SendForApplication(context, ClientKind::Application, Command::Request408, appId, value);
}

HRESULT QRT_AgRequest409(QRT_CLIENT_CONTEXT* context, uint32_t appId, uint32_t value, const uint64_t* items,
                         uint32_t count) noexcept {
    return Request(context, ClientKind::Application, Command::Request409)
        .Tag(AllocationTag::ApplicationItems)
        .Require((items != nullptr) == (count != 0))
        .U32(appId)
        .U32(value)
        .U32(count)
        .Bytes(items, uint64_t{count} * sizeof *items)
        .U32(0)
        .Send();
}

HRESULT QRT_AgNotImplemented() noexcept {
    return E_NOTIMPL;
}

uint32_t QRT_GetEventFileContextId(const void* event) noexcept {
    return FirstWord(event);
}

HRESULT QRT_AgSendFileContextRequest(QRT_CLIENT_CONTEXT* context, const void* event, const void* subRecord,
                                     uint32_t subSize, void* reply, uint32_t* replySize) noexcept {
    if (const HRESULT hr = event ? CheckContext(context, ClientKind::Application) : E_INVALIDARG; FAILED(hr))
        return hr;
    return QRT_SendFileContextRequest(context, QRT_GetEventFileContextId(event), subRecord, subSize, reply, replySize);
}

HRESULT QRT_GetFileIdForEvent(QRT_CLIENT_CONTEXT* context, const void* event, void* fileId) noexcept {
    constexpr uint32_t IdentitySize = 12;

    if (!fileId)
        return E_INVALIDARG;
    uint32_t reply[4] = {};
    const HRESULT hr = QueryEventFile(context, event, EventFileQuery::FileId, reply, IdentitySize);
    if (SUCCEEDED(hr))
        std::memcpy(fileId, reply, sizeof reply);
    return hr;
}

HRESULT QRT_Ostrel3_QueryFileForEvent(QRT_CLIENT_CONTEXT* context, const void* event, void* record,
                                      uint32_t* flags) noexcept {
    constexpr uint32_t RecordSize = 16;

    if (!record)
        return E_INVALIDARG;
    std::array<uint32_t, 5> reply = {};
    const HRESULT hr = QueryEventFile(context, event, EventFileQuery::ChangeRecord, reply, RecordSize);
    if (FAILED(hr))
        return hr;
    std::memcpy(record, reply.data(), RecordSize);
    if (flags)
        *flags = reply.back();
    return hr;
}
