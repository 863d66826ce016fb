#include "interception/verdict_reply.h"

#include "driver_client/message_transport.h"
#include "utils/errors.h"

namespace zorv {

VerdictReply::VerdictReply(IMessageBufferAllocator* allocator) noexcept : m_buffer(allocator, qrt::ReplyHeaderRoom) {}

void VerdictReply::Build(const qrt::EventMessage& message) {
    // An entry is smaller than the filter record that it answers, so this sum cannot wrap.
    const uint32_t count = message.FilterCount();
    const uint32_t size = sizeof(QRTIF_MULREPLY_EVENT_HDR) + count * sizeof(ReplyVerdictEntry);
    m_entries = {};
    m_answeredCount = 0;
    m_buffer.Reserve(qrt::ReplyHeaderRoom + size);

    Header() = {size, message.Header().m_DrvPortLocalMark, count, 0};
    m_entries = {reinterpret_cast<ReplyVerdictEntry*>(&Header() + 1), count};
    auto entry = m_entries.begin();
    for (qrt::FilterRecordList records = message.FilterRecords(); const auto record = records.Next(); ++entry) {
        entry->m_Size = sizeof(ReplyVerdictEntry);
        if (record->head.m_Flags & EventFilterRecord::PresetVerdictFlag)
            entry->m_Flags = record->head.m_PresetVerdict;
    }
}

bool VerdictReply::AsksForImpersonation() const noexcept {
    return std::ranges::any_of(m_entries.first(Header().m_Count), [](const ReplyVerdictEntry& entry) {
        return entry.m_Flags & ReplyVerdictFlags::Impersonate;
    });
}

void VerdictReply::SelectEntriesBelow(uint32_t index) {
    while (Header().m_CurrentIndex + 1 < index)
        SelectEntry(Header().m_CurrentIndex + 1);
}

void VerdictReply::SetEntryVerdict(uint32_t index, uint32_t flags, uint32_t value) {
    ReplyVerdictEntry& entry = Touch(index);
    entry.m_Flags = flags;
    entry.m_Value = value;
    m_answeredCount = Header().m_Count;
}

void VerdictReply::PendEntry(uint32_t index, uint32_t timeoutMs) {
    ReplyVerdictEntry& entry = Touch(index);
    entry.m_Flags |= ReplyVerdictFlags::Pend;
    entry.m_Value = timeoutMs;
}

QRTIF_MULREPLY_EVENT_HDR& VerdictReply::Header() const noexcept {
    return *reinterpret_cast<QRTIF_MULREPLY_EVENT_HDR*>(m_buffer.Data().data());
}

ReplyVerdictEntry& VerdictReply::ReplyEntryAt(uint32_t index) const {
    if (index >= m_entries.size() || index - Header().m_CurrentIndex > 1)
        throw oxa::SystemException(result::Unexpected);
    return m_entries[index];
}

ReplyVerdictEntry& VerdictReply::Touch(uint32_t index) {
    ReplyVerdictEntry& entry = ReplyEntryAt(index);
    Header().m_CurrentIndex = index;
    Header().m_Count = std::max(index + 1, m_answeredCount);
    return entry;
}

} // namespace zorv
