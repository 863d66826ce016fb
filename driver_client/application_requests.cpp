#include "driver_client/application_requests.h"

#include "driver_client/sized_fetch.h"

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

/// A flag byte and its padding are the same bytes as a word with that value.
HRESULT SendForApplication(QRT_CLIENT_CONTEXT* context, ClientKind kind, Command command, uint32_t appId,
                           uint32_t value = 0) noexcept {
    return Request(context, kind, command).U32(appId).U32(value).Send();
}

HRESULT SendForFilter(QRT_CLIENT_CONTEXT* context, Command command, uint32_t appId, uint32_t filterId) noexcept {
    return Request(context, ClientKind::Application, command).U32(appId).U32(filterId).PadTo(FilterRequestSize).Send();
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
    for (uint32_t i = 0; blocks && i < count && SUCCEEDED(request.Status()); ++i)
        request.Bytes(blocks[i], uint64_t{sizeof(FilterParameterBlock)} + (blocks[i] ? blocks[i]->m_Size : 0));
    return request;
}

HRESULT QRT_AgApplicationRegisterEx(QRT_CLIENT_CONTEXT* context, const ApplicationRegistrationRecord* record,
                                    uint32_t* appId) noexcept {
    const uint32_t size = FieldOf(record);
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
    return Request(context, ClientKind::Any, Command::GetOfflineEvents)
        .Require(events && FieldOf(size) >= sizeof(uint32_t))
        .U32(appId)
        .SendCounted(events, size);
}

HRESULT QRT_SendFilterAddRequest(QRT_CLIENT_CONTEXT* context, Command command, const FilterSettings& filter,
                                 uint32_t* filterId) noexcept {
    constexpr uint32_t FixedSize = sizeof(FilterAddRecord);

    const uint32_t scheduleSize = FieldOf(filter.schedule);
    const FilterAddRecord record = {
        .m_Form = FilterForm(filter.option),
        .m_AppId = filter.appId,
        .m_Option = FieldOf(filter.option),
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
        .m_PersistentId = FieldOf<oxa::guid_t>(filter.persistentId),
        .m_ScheduleOffset = filter.schedule ? FixedSize : 0,
    };

    Request request(context, ClientKind::Any, command);
    request.Tag(AllocationTag::Registration).Require(scheduleSize % RecordAlignment == 0);
    request.Value(record).Bytes(filter.schedule, scheduleSize);
    AppendParameterBlocks(request, filter.parameters, filter.parameterCount);
    // The driver has added the filter also when its reply lacks the id, so that is no failure.
    uint32_t id = 0;
    uint32_t returned = 0;
    const HRESULT hr = request.PatchPayloadSize().Send(&id, sizeof id, &returned);
    if (SUCCEEDED(hr) && returned == sizeof id && filterId)
        *filterId = id;
    return hr;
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
    Request request(context, ClientKind::Application, Command::FilterDescriptionSize);
    return ProbeSize(request.U32(appId).U32(filterId).Value(FieldOf<oxa::guid_t>(persistentId)), size);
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

    Request request(context, ClientKind::Application, Command::FilterDescription);
    request.U32(appId).U32(0).Value(FieldOf<oxa::guid_t>(persistentId));
    ReplyBlock reply(context, AllocationTag::FilterDescription);
    return reply.HandOut(FetchOnce(reply, request, size, size, E_UNEXPECTED), description);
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
