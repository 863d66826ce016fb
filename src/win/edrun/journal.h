#pragma once

#include "edrun/journal_records.h"
#include "rules/registry_storage.h"

#include <vector>

namespace zorv::driver_load_filter {

/// Reads and checks the whole journal at its creation, and never changes afterwards.
class Journal : public Component<IJournal> {
public:
    using Component::Component;
    ResultCode FinalConstruct();

    ResultCode OXA_CALL GetDigestValue(uint64_t& value) override;
    uint32_t OXA_CALL GetEntryCount() override;
    ResultCode OXA_CALL GetEntryType(uint32_t index, oxa::enum_value_t<event_type::Enum>& type) override;
    ResultCode OXA_CALL GetActionEntry(uint32_t index, ActionInformation& action) override;
    ResultCode OXA_CALL GetFilterSetLoadEntry(uint32_t index, FilterSetInformation& load) override;

private:
    /// Points into `m_blocks`.
    using JournalEntry = oxa::ByteView;

    void ReadDigest();
    void ReadBlocks();
    void IndexEntries();
    void IndexBlock(oxa::ByteView block, uint32_t index);
    void AddEntry(event_type::Enum type, oxa::ByteView element);

    JournalEntry EntryAt(uint32_t index) const;
    ZorvppException IncorrectEntry(Where where = Where::current()) const noexcept;

    std::vector<JournalEntry> m_entries;
    std::vector<oxa::types::bytes_t> m_blocks;
    JournalDigest m_digest = {};
};

} // namespace zorv::driver_load_filter
