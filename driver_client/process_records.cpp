#include "driver_client/process_records.h"

#include "driver_client/arguments.h"

#include <algorithm>

using namespace qrt;

namespace {

namespace process_item {
enum : uint32_t {
    Value1 = 1,
    Value2 = 2,
    ImagePath = 3,
    StartingDirectory = 4,
    CommandLine = 5,
    Value6 = 6,
    Value10 = 10,
    Digest = 12,
    Value14 = 14,
    Value15 = 15,
    StartingUserId = 16,
    Value17 = 17,
};
} // namespace process_item

namespace list_item {
enum : uint32_t { Name = 3, Value7 = 7, Value8 = 8, Value9 = 9, Value10 = 10, Text11 = 11, Value12 = 12 };
} // namespace list_item

/// Each generation of the process readers knows the items of the one before, and some more.
enum class Generation { Strings, V2, V3, Full };

Generation FirstToKnow(uint32_t type) noexcept {
    using namespace process_item;
    if (type <= Value6)
        return Generation::Strings;
    if (type == Digest)
        return Generation::V2;
    return type == Value10 || type == Value17 ? Generation::Full : Generation::V3;
}

void StoreProcessItem(const Item& item, ProcessRecord& record) noexcept {
    using namespace process_item;
    switch (item.type) {
    case Value1:
        return Store(item, record.value1);
    case Value2:
        return Store(item, record.value2);
    case ImagePath:
        return Store(item, record.imagePath);
    case StartingDirectory:
        return Store(item, record.startingDirectory);
    case CommandLine:
        return Store(item, record.commandLine);
    case Value6:
        return Store(item, record.value6);
    case Value10:
        return Store(item, record.value10);
    case Value14:
        return Store(item, record.value14);
    case Value15:
        return Store(item, record.value15);
    case Value17:
        return Store(item, record.value17);
    case StartingUserId:
        record.startingUserId = item.data;
        return;
    case Digest:
        if (item.data.size() >= ProcessDigestSize)
            record.digest = item.data;
        return;
    default:
        return;
    }
}

HRESULT ParseProcess(const void* list, uint32_t size, uint32_t* offset, ProcessRecord* record,
                     Generation generation) noexcept {
    if (!list || !offset || !record)
        return E_INVALIDARG;
    if (generation >= Generation::V3 && IsEndOfList(oxa::ViewBytes(list, size), *offset))
        return S_FALSE;
    return ParseRecord(list, size, offset, process_item::Value1, [&](const Item& item) {
        if (FirstToKnow(item.type) <= generation)
            StoreProcessItem(item, *record);
    });
}

/// A number as wide as its item.
uint64_t SizedValue(const Item& item) noexcept {
    if (item.data.size() == sizeof(uint32_t))
        return oxa::ReadAt<uint32_t>(item.data).value_or(0);
    return item.data.size() == sizeof(uint64_t) ? oxa::ReadAt<uint64_t>(item.data).value_or(0) : 0;
}

uint16_t ShortLength(uint32_t length) noexcept {
    return static_cast<uint16_t>(std::min<uint32_t>(length, UINT16_MAX));
}

void Fill(ProcessEntry::Text& field, const ItemText& text) noexcept {
    field.m_Characters = text.characters;
    field.m_Length = ShortLength(text.length);
}

void Fill(ProcessEntry& entry, const ProcessRecord& record) noexcept {
    entry.m_Value1 = record.value1;
    entry.m_Value14 = record.value14;
    entry.m_Value2 = record.value2;
    entry.m_Value15 = record.value15;
    entry.m_Value6 = record.value6;
    Fill(entry.m_ImagePath, record.imagePath);
    Fill(entry.m_StartingDirectory, record.startingDirectory);
    Fill(entry.m_CommandLine, record.commandLine);
    entry.m_Digest = record.digest.data();
    entry.m_DigestSize = ShortLength(record.digest.size());
}

} // namespace

HRESULT QRT_ParseProcessRecord(const void* list, uint32_t size, uint32_t* offset, ProcessRecord* record) noexcept {
    return ParseProcess(list, size, offset, record, Generation::Full);
}

HRESULT QRT_ParseProcessRecordV3(const void* list, uint32_t size, uint32_t* offset, ProcessRecord* record) noexcept {
    return ParseProcess(list, size, offset, record, Generation::V3);
}

HRESULT QRT_ParseProcessRecordV2(const void* list, uint32_t size, uint32_t* offset, ProcessRecord* record) noexcept {
    return ParseProcess(list, size, offset, record, Generation::V2);
}

HRESULT QRT_ParseProcessRecordStrings(const void* list, uint32_t size, uint32_t* offset,
                                      ProcessRecord* record) noexcept {
    return ParseProcess(list, size, offset, record, Generation::Strings);
}

HRESULT QRT_ParseListRecord(const void* list, uint32_t size, uint32_t* offset, ListRecord* record) noexcept {
    if (!record)
        return E_INVALIDARG;
    return ParseRecord(list, size, offset, list_item::Name, [&](const Item& item) {
        if (item.type == list_item::Name)
            Store(item, record->name);
        else if (item.type == list_item::Value7)
            record->value7 = SizedValue(item);
        else if (item.type == list_item::Value8)
            Store(item, record->value8);
        else if (item.type == list_item::Value9)
            record->value9 = SizedValue(item);
    });
}

HRESULT QRT_ParseListRecordV2(const void* list, uint32_t size, uint32_t* offset, ListRecordV2* record) noexcept {
    if (!record)
        return E_INVALIDARG;
    return ParseRecord(list, size, offset, list_item::Name, [&](const Item& item) {
        if (item.type == list_item::Name)
            Store(item, record->name);
        else if (item.type == list_item::Value10)
            Store(item, record->value10);
        else if (item.type == list_item::Text11)
            Store(item, record->text11);
        else if (item.type == list_item::Value12)
            Store(item, record->value12);
    });
}

HRESULT QRT_CopyRecordFields(const void* record, uint32_t size, const RecordFieldTargets& targets) noexcept {
    constexpr uint32_t RecordSize = 44;

    if (!record || size < RecordSize)
        return E_INVALIDARG;
    const auto copy = [&]<class T>(T* target, uint32_t offset) { Put(target, FieldOf<T>(record, offset)); };
    copy(targets.at8, 8);
    copy(targets.at12, 12);
    copy(targets.at16, 16);
    copy(targets.at20, 20);
    copy(targets.at24, 24);
    copy(targets.at28, 28);
    copy(targets.at32, 32);
    copy(targets.at36, 36);
    return S_OK;
}

HRESULT QRT_GetStringItem(const void* item, uint32_t size, const wchar_t** text, uint16_t* length) noexcept {
    if (!item || !text || !length)
        return E_INVALIDARG;
    oxa::ByteReader reader(oxa::ViewBytes(item, size));
    const auto read = ReadItem(reader);
    if (!read)
        return E_INVALIDARG;
    const ItemText found = ItemText::Of(read->data);
    *text = found.characters;
    *length = ShortLength(found.length);
    return S_OK;
}

HRESULT QRT_NextProcessEntry(ProcessSnapshot* snapshot, ProcessEntry* entry) noexcept {
    if (!snapshot || !snapshot->m_List || !entry)
        return E_INVALIDARG;
    const oxa::ByteView list(snapshot->m_List, snapshot->m_End);
    uint32_t offset = snapshot->m_Cursor - snapshot->m_List;
    ProcessRecord record;
    if (oxa::ReadAt<uint32_t>(list, offset) != process_item::Value1 ||
        QRT_ParseProcessRecordV3(list.data(), list.size(), &offset, &record) != S_OK)
        return E_INVALIDARG;

    Fill(*entry, record);
    snapshot->m_Cursor = IsEndOfList(list, offset) ? snapshot->m_End : snapshot->m_List + offset;
    return S_OK;
}

HRESULT QRT_ResetProcessSnapshot(ProcessSnapshot* snapshot) noexcept {
    if (!snapshot || !snapshot->m_List)
        return E_INVALIDARG;
    snapshot->m_Cursor = snapshot->m_List;
    return S_OK;
}
