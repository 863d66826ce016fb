#include "interception/filter.h"

#include <rpc.h>

#include <bit>

namespace zorv {
namespace {

/// Null for no list.
oxa::objptr_t<ICollection> CollectionOf(IPidList* list) {
    oxa::objptr_t<IPidListCollectionAccess> access;
    ThrowIfError(oxa::TryQueryInterface(list, access));
    oxa::objptr_t<ICollection> collection;
    if (access)
        ThrowIfError(access->GetCollection(collection.put()));
    return collection;
}

/// 0 for no collection. A failure must not pass for that, or the filter would take other processes than it was told.
uint32_t IdOf(const oxa::objptr_t<ICollection>& collection) {
    uint32_t id = 0;
    if (collection)
        ThrowIfError(collection->GetId(&id));
    return id;
}

} // namespace

oxa::objptr_t<Filter> Filter::Create(oxa::IServiceLocator* locator, uint32_t appId, bool blocking) {
    return CreateInstance<Filter, IFilter>(locator, appId, blocking);
}

Filter::Filter(oxa::IServiceLocator* locator, uint32_t appId, bool blocking)
    : Component(locator), m_appId(appId), m_action(blocking ? filter_action::AskHandler : filter_action::Notify),
      m_flags(blocking ? Blocking : NonBlocking), m_schedule(CreateInstance<WeekSchedule, IWeekSchedule>(locator)) {}

ResultCode OXA_CALL Filter::SetFunctionId(const FunctionID* id) {
    if (!id)
        return result::InvalidArgument;
    m_functionId = *id;
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetProcessingType(uint32_t type) {
    m_processingType = type;
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetTimeout(uint32_t milliseconds) {
    constexpr uint32_t TooSmall = 1000;

    if (Has(NonBlocking))
        return result::Unexpected;
    if (milliseconds == 0)
        return result::InvalidArgument;
    ZORV_TRACE(Warning) << "SetTimeout: timeoutMsec = " << milliseconds;
    if (milliseconds <= TooSmall) {
        ZORV_TRACE(Warning) << "Warning: Timeout value too small: " << milliseconds << " appId = " << m_appId
                            << " filterId = " << m_filterId;
    }
    m_timeout = milliseconds;
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetAction(uint32_t action) {
    if (action == filter_action::AskHandler && Has(NonBlocking))
        return result::InvalidArgument;
    m_action = action;
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetInclusivePidList(IPidList* list) {
    return Boundary([&] { m_inclusivePids = CollectionOf(list); });
}

ResultCode OXA_CALL Filter::SetExclusivePidList(IPidList* list) {
    return Boundary([&] { m_exclusivePids = CollectionOf(list); });
}

ResultCode OXA_CALL Filter::AddParameter(uint32_t id, uint32_t kind, uint32_t size, const void* value, uint32_t mode) {
    const FilterParameterBlock head = {.m_Id = id, .m_Mode = mode, .m_Kind = kind, .m_Size = size};
    const auto blockSize = oxa::CheckedSum(sizeof head, size);
    if (!blockSize)
        return result::OutOfMemory;
    if (!value && size != 0)
        return result::InvalidArgument;

    return Boundary([&] {
        oxa::types::bytes_t block;
        block.reserve(*blockSize);
        block.append(oxa::BytesOf(head));
        block.append(oxa::ViewBytes(value, size));
        m_parameters.push_back(std::move(block));
    });
}

ResultCode OXA_CALL Filter::SetNonBlocking(bool value) {
    return value && Has(Blocking) ? result::NotSupported : SetFlag(NonBlocking, value);
}

ResultCode OXA_CALL Filter::SetWeekHourMask(const uint8_t* mask) {
    if (!mask)
        return result::InvalidArgument;
    m_schedule->SetHourMask(mask);
    return result::Ok;
}

ResultCode OXA_CALL Filter::GetWeekHourMask(uint8_t* mask) {
    if (!mask)
        return result::InvalidArgument;
    m_schedule->GetHourMask(mask);
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetPersistent(bool value) {
    if (value && Has(Blocking))
        return result::NotSupported;
    if (value && m_persistentId == oxa::guid_t()) {
        UUID created;
        if (UuidCreate(&created) != RPC_S_OK)
            return result::Unexpected;
        m_persistentId = std::bit_cast<oxa::guid_t>(created);
    }
    return SetFlag(Persistent, value);
}

ResultCode OXA_CALL Filter::GetSchedule(IWeekSchedule** schedule) {
    return HandOutObject(schedule, [&] { return m_schedule; });
}

ResultCode OXA_CALL Filter::SetPersistentIdentifier(const oxa::guid_t* id) {
    if (!id || (Has(Persistent) && *id == oxa::guid_t()))
        return result::InvalidArgument;
    m_persistentId = *id;
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetOption(uint32_t value) {
    m_option = value;
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetInclusivePidCollection(ICollection* collection) {
    m_inclusivePids = collection;
    return result::Ok;
}

ResultCode OXA_CALL Filter::SetExclusivePidCollection(ICollection* collection) {
    m_exclusivePids = collection;
    return result::Ok;
}

std::vector<const FilterParameterBlock*> Filter::GetParameters() const {
    std::vector<const FilterParameterBlock*> blocks;
    blocks.reserve(m_parameters.size());
    for (const oxa::types::bytes_t& block : m_parameters)
        blocks.push_back(reinterpret_cast<const FilterParameterBlock*>(block.data()));
    return blocks;
}

qrt::FilterSettings Filter::Settings() const {
    return {.appId = m_appId,
            .persistentId = &m_persistentId,
            .timeout = m_timeout,
            .flags = BuildFilterFlags(),
            .hookId = m_functionId.hookId,
            .major = m_functionId.major,
            .minor = m_functionId.minor,
            .processingType = m_processingType,
            .option = &m_option,
            .exclusivePids = IdOf(m_exclusivePids),
            .inclusivePids = IdOf(m_inclusivePids)};
}

ResultCode Filter::SetFlag(Flag flag, bool value) noexcept {
    m_flags = value ? m_flags | flag : m_flags & ~flag;
    return result::Ok;
}

uint32_t Filter::BuildFilterFlags() const noexcept {
    if (m_action == filter_action::Action0)
        return m_flags | Action0;
    if (m_action == filter_action::Action1)
        return m_flags | Action1;
    return m_flags;
}

} // namespace zorv
