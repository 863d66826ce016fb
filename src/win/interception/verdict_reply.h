#pragma once

#include "driver_client/event_message.h"
#include "interception/driver_message_buffer.h"

namespace zorv {

/// The reply to one message, as it goes to the driver.
///
/// Entries are filled in order: an index must be the current one or the next, or `result::Unexpected` is thrown and
/// nothing changes. Changing an entry makes it current and cuts off the later ones, but never a handler's verdict.
class VerdictReply {
public:
    explicit VerdictReply(IMessageBufferAllocator* allocator) noexcept;

    /// One entry for each filter, empty or with the filter's preset verdict. Throws when there is no memory.
    void Build(const qrt::EventMessage& message);

    /// For `QRT_AgSetVerdict`.
    void* SendBuffer() const noexcept { return m_buffer.Start(); }
    uint32_t Mark() const noexcept { return Header().m_DrvPortLocalMark; }

    bool IsCurrentIndex(uint32_t index) const noexcept { return index == Header().m_CurrentIndex; }
    /// Unchecked, and the count stays.
    void SetCurrentIndex(uint32_t index) noexcept { Header().m_CurrentIndex = index; }

    uint32_t GetEntryFlags(uint32_t index) const { return ReplyEntryAt(index).m_Flags; }
    /// Whether sending the reply makes the sender the event's originator.
    bool AsksForImpersonation() const noexcept;

    void SelectEntry(uint32_t index) { Touch(index); }
    /// Steps over the entries that no handler has answered, so that `index` can be next.
    void SelectEntriesBelow(uint32_t index);
    void SetEntryVerdict(uint32_t index, uint32_t flags, uint32_t value);
    void PendEntry(uint32_t index, uint32_t timeoutMs);
    void ClearEntryPend(uint32_t index) { Touch(index).m_Flags &= ~ReplyVerdictFlags::Pend; }

    // These work on the current entry.
    void RequestImpersonation() { TouchCurrent().m_Flags |= ReplyVerdictFlags::Impersonate; }
    void RequestImmediateImpersonation() { TouchCurrent().m_Flags |= ImmediateImpersonation; }
    void ClearImpersonationRequest() { TouchCurrent().m_Flags &= ~ImmediateImpersonation; }

private:
    static constexpr uint32_t ImmediateImpersonation = ReplyVerdictFlags::Impersonate | ReplyVerdictFlags::Pend;

    QRTIF_MULREPLY_EVENT_HDR& Header() const noexcept;
    ReplyVerdictEntry& ReplyEntryAt(uint32_t index) const;
    ReplyVerdictEntry& Touch(uint32_t index);
    ReplyVerdictEntry& TouchCurrent() { return Touch(Header().m_CurrentIndex); }

    DriverMessageBuffer m_buffer;
    std::span<ReplyVerdictEntry> m_entries;
    uint32_t m_answeredCount = 0; ///< the entries up to the last one that a handler gave a verdict
};

} // namespace zorv
