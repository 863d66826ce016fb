#include "edrun/journal.h"

#include "edrun/edrun_reg.h"
#include "rules/checksum.h"

namespace zorv::driver_load_filter {
namespace {

helpers::StoragePtr OpenJournalKey(oxa::IServiceLocator* locator) {
    helpers::StoragePtr storage;
    if (const ResultCode code = helpers::OpenForReading(locator, JournalKeyPath, storage); Failed(code))
        throw helpers::StorageError(code) << "Registry key: " << JournalKeyPath;
    return storage;
}

oxa::types::bytes_t ReadValue(oxa::IRegistryStorage& storage, const char* name) {
    const helpers::StoredValue value(storage, name);
    if (Failed(value.Code()))
        throw ZorvppException(value.Code()) << "Failed to get registry value. Registry value: " << name;
    return value.Bytes();
}

void CheckChecksum(oxa::ByteView value, uint32_t stored) {
    if (const uint32_t computed = rules::ComputeChecksum(value); computed != stored) {
        throw ZorvppException(result::InvalidSignature)
            << "Checksum mismatch. Expected checksum: " << stored << ", Actual checksum: " << computed;
    }
}

ZorvppException IncorrectBlockSize(uint32_t size, uint32_t index, Where where = Where::current()) noexcept {
    return ZorvppException(result::InvalidSize, where)
           << "Incorrect block size. Block size: " << size << ", Index: " << index;
}

ZorvppException IncorrectElementSize(Where where = Where::current()) noexcept {
    return ZorvppException(result::InvalidSize, where) << "Incorrect element size. ";
}

/// False when the text leaves the entry. A NUL in it is a character like any other.
bool CopyText(oxa::ByteView entry, JournalText place, oxa::types::wstring_t& text) {
    const auto bytes = oxa::Slice(entry, place.offset, place.size);
    if (!bytes)
        return false;
    text.assign(oxa::ReadCountedText(*bytes));
    return true;
}

} // namespace

ResultCode Journal::FinalConstruct() {
    return Boundary([&] {
        ReadDigest();
        ReadBlocks();
    });
}

ResultCode OXA_CALL Journal::GetDigestValue(uint64_t& value) {
    value = m_digest.digestValue;
    return result::Ok;
}

uint32_t OXA_CALL Journal::GetEntryCount() {
    return m_entries.size();
}

ResultCode OXA_CALL Journal::GetEntryType(uint32_t index, oxa::enum_value_t<event_type::Enum>& type) {
    return Boundary([&] {
        const auto element = oxa::ReadAt<JournalElement>(EntryAt(index));
        if (!element) {
            throw ZorvppException(result::InvalidSize)
                << "Incorrect record size. Index: " << index << ", Massive size: " << m_entries.size();
        }
        type = element->type;
    });
}

ResultCode OXA_CALL Journal::GetActionEntry(uint32_t index, ActionInformation& action) {
    return Boundary([&] {
        const JournalEntry entry = EntryAt(index);
        const auto element = oxa::ReadAt<ActionElement>(entry);
        if (!element) {
            throw IncorrectElementSize() << "Index: " << index << ", Massive size: " << m_entries.size()
                                         << ", Element size" << entry.size();
        }

        // Unlike the texts, the data must end before the element does.
        const auto data = oxa::Slice(entry.first(entry.size() - 1), element->dataOffset, element->dataSize);
        if (!data)
            throw IncorrectEntry() << ", Offset: " << element->dataOffset << ", Size: " << element->dataSize;
        action.data.assign(*data);
        action.value = element->value;

        if (const JournalText text = element->firstText; !CopyText(entry, text, action.firstText))
            throw IncorrectEntry() << ". Offset: " << text.offset << ", Size" << text.size;
        if (const JournalText text = element->secondText; !CopyText(entry, text, action.secondText))
            throw IncorrectEntry() << ", Offset: " << text.offset << ", Size: " << text.size;
        action.longValue = element->longValue;
    });
}

ResultCode OXA_CALL Journal::GetFilterSetLoadEntry(uint32_t index, FilterSetInformation& load) {
    return Boundary([&] {
        const auto element = oxa::ReadAt<FilterSetLoadElement>(EntryAt(index));
        if (!element)
            throw IncorrectEntry();
        load = {element->value1, element->value2, element->value3};
    });
}

void Journal::ReadDigest() {
    const oxa::types::bytes_t value = ReadValue(*OpenJournalKey(Locator()), DigestValueName);
    const auto digest = oxa::ReadAt<JournalDigest>(value);
    if (!digest || value.size() != sizeof m_digest) {
        throw ZorvppException(result::Unspecified)
            << "Incorrect digest buffer. Blob size" << value.size() << ", Digest size: " << sizeof m_digest;
    }
    m_digest = *digest;
    CheckChecksum(value, m_digest.checksum);
}

void Journal::ReadBlocks() {
    const helpers::StoragePtr storage = OpenJournalKey(Locator());
    for (uint32_t index = 0; index < m_digest.blockCount; ++index) {
        oxa::types::bytes_t block = ReadValue(*storage, BlockValueName(index).c_str());
        const auto checksum = oxa::ReadAt<uint32_t>(block);
        if (!checksum)
            throw IncorrectBlockSize(block.size(), index);
        CheckChecksum(block, *checksum);
        m_blocks.push_back(std::move(block));
    }
    IndexEntries();
}

void Journal::IndexEntries() {
    if (m_blocks.size() != m_digest.blockCount) {
        throw ZorvppException(result::Unspecified)
            << "Incorrect block count in journal. Block count: " << m_digest.blockCount
            << ", Blocks size: " << m_blocks.size();
    }
    for (uint32_t index = 0; index < m_blocks.size(); ++index)
        IndexBlock(m_blocks[index], index);
}

void Journal::IndexBlock(oxa::ByteView block, uint32_t index) {
    oxa::ByteReader reader(block);
    const auto header = reader.Read<JournalBlockHeader>();
    if (!header)
        throw IncorrectBlockSize(block.size(), index);

    for (uint32_t left = header->elementCount; left != 0; --left) {
        const uint32_t size = reader.Peek<uint32_t>().value_or(0);
        const auto element = reader.Take(size);
        const auto head = element ? oxa::ReadAt<JournalElement>(*element) : std::nullopt;
        if (!head)
            throw IncorrectElementSize() << "Element size: " << size;
        AddEntry(head->type, *element);
    }
}

void Journal::AddEntry(event_type::Enum type, oxa::ByteView element) {
    switch (type) {
    case event_type::Other0:
    case event_type::Other3:
        m_entries.push_back(element.first(sizeof(JournalElement)));
        break;
    case event_type::FilterSetLoad:
        if (element.size() < sizeof(FilterSetLoadElement))
            throw IncorrectElementSize() << "Size: " << element.size();
        m_entries.push_back(element.first(sizeof(FilterSetLoadElement)));
        break;
    case event_type::Action:
        if (element.size() < sizeof(ActionElement))
            throw IncorrectElementSize() << "Buffer size: " << element.size();
        m_entries.push_back(element);
        break;
    default:
        throw ZorvppException(result::Unexpected) << "Unknown element type";
    }
}

Journal::JournalEntry Journal::EntryAt(uint32_t index) const {
    if (index >= m_entries.size())
        throw ZorvppException(result::InvalidIndex) << "Index: " << index << ", Massive size: " << m_entries.size();
    return m_entries[index];
}

ZorvppException Journal::IncorrectEntry(Where where) const noexcept {
    return IncorrectElementSize(where) << "Massive size: " << m_entries.size();
}

} // namespace zorv::driver_load_filter
