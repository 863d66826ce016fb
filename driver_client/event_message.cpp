#include "driver_client/event_message.h"

namespace qrt {
namespace {

oxa::ByteView From(oxa::ByteView bytes, uint64_t offset) noexcept {
    return oxa::Slice(bytes, offset).value_or(oxa::ByteView());
}

} // namespace

ParameterList::ParameterList(oxa::ByteView bytes, uint64_t offset, uint32_t count) noexcept
    : m_rest(From(bytes, offset)), m_count(count) {}

std::optional<Parameter> ParameterList::Next() noexcept {
    constexpr uint32_t FixedRoom = 4;

    oxa::ByteReader reader(m_rest);
    const auto head = reader.Read<EventParameter>();
    if (m_count == 0 || !head)
        return std::nullopt;
    const auto value = oxa::Slice(reader.Rest(), 0, head->m_Size);
    if (!reader.Take(head->m_Flags & EventParameter::FixedSizeFlag ? FixedRoom : head->m_Size))
        return std::nullopt;
    m_rest = reader.Rest();
    --m_count;
    return Parameter{*head, value};
}

bool ParameterList::IsWhole() const noexcept {
    ParameterList rest = *this;
    while (rest.Next()) {
    }
    return rest.m_count == 0;
}

oxa::ResultCode ParameterList::Find(uint32_t id, oxa::ByteView& value, uint32_t requiredFlags) const noexcept {
    for (ParameterList rest = *this; const auto parameter = rest.Next();) {
        if (parameter->head.m_Id != id || (parameter->head.m_Flags & requiredFlags) != requiredFlags)
            continue;
        if (!parameter->value)
            return oxa::result::InvalidSize;
        value = *parameter->value;
        return oxa::result::Ok;
    }
    return oxa::result::NotFound;
}

FilterRecordList::FilterRecordList(oxa::ByteView message) noexcept {
    if (const auto header = oxa::ReadAt<QRTIF_MULEVENT_HDR>(message)) {
        m_rest = From(message, header->m_FilterRecordsOffset);
        m_count = header->m_FilterRecordCount;
    }
}

std::optional<FilterRecord> FilterRecordList::Next() noexcept {
    const auto head = oxa::ReadAt<EventFilterRecord>(m_rest);
    if (m_count == 0 || !head || head->m_Size < sizeof *head || head->m_Size > m_rest.size())
        return std::nullopt;
    const FilterRecord record{*head, {m_rest, head->m_ParamsOffset, head->m_ParamCount}};
    m_rest = m_rest.subspan(head->m_Size);
    --m_count;
    return record;
}

bool FilterRecordList::IsWhole() const noexcept {
    FilterRecordList rest = *this;
    while (const auto record = rest.Next()) {
        if (!record->parameters.IsWhole())
            return false;
    }
    return rest.m_count == 0;
}

std::optional<EventMessage> EventMessage::Parse(oxa::ByteView bytes) noexcept {
    const auto header = oxa::ReadAt<QRTIF_MULEVENT_HDR>(bytes);
    if (!header || header->m_Size < sizeof *header || header->m_Size > bytes.size())
        return std::nullopt;

    EventMessage message;
    message.m_header = *header;
    message.m_bytes = bytes.first(header->m_Size);
    if (!message.Parameters().IsWhole() || !message.FilterRecords().IsWhole())
        return std::nullopt;
    return message;
}

FilterRecord EventMessage::FilterRecordAt(uint32_t index) const noexcept {
    for (FilterRecordList rest = FilterRecords(); const auto record = rest.Next(); --index) {
        if (index == 0)
            return *record;
    }
    return {};
}

} // namespace qrt
