#pragma once

// The readers of the process list and its kin. What they hand out points into the list.
//
// A reader takes the record at `*offset` and moves on to the next. It writes the fields whose items it knows and the
// record has. E_FAIL says that there is a terminator, no record, or an item that overruns the list; E_INVALIDARG that
// the offset is at or beyond its end. A failure changes nothing. A field named by a number holds the item of that type.

#include "driver_client/item_list.h"

namespace qrt {

constexpr uint32_t ProcessDigestSize = 16;

struct ProcessRecord {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    ItemText imagePath;
    ItemText startingDirectory;
    ItemText commandLine;
    uint64_t value6 = 0;
    uint32_t value10 = 0;
    oxa::ByteView digest; ///< at least `ProcessDigestSize` bytes, or none
    uint64_t value14 = 0;
    uint64_t value15 = 0;
    oxa::ByteView startingUserId;
    uint32_t value17 = 0;
};

struct ListRecord {
    ItemText name;
    uint64_t value7 = 0;
    uint32_t value8 = 0;
    uint64_t value9 = 0;
};

struct ListRecordV2 {
    ItemText name;
    uint32_t value10 = 0;
    ItemText text11;
    uint64_t value12 = 0;
};

/// Where `QRT_CopyRecordFields` puts the field at each offset. Every pointer is optional.
struct RecordFieldTargets {
    uint32_t* at8 = nullptr;
    uint32_t* at32 = nullptr;
    uint32_t* at28 = nullptr;
    uint32_t* at12 = nullptr;
    uint32_t* at16 = nullptr;
    uint32_t* at20 = nullptr;
    uint32_t* at24 = nullptr;
    uint64_t* at36 = nullptr;
};

} // namespace qrt

/// These two answer S_FALSE at either end of the list. V3 does not know `value10` and `value17`.
HRESULT QRT_ParseProcessRecord(const void* list, uint32_t size, uint32_t* offset, qrt::ProcessRecord* record) noexcept;
HRESULT QRT_ParseProcessRecordV3(const void* list, uint32_t size, uint32_t* offset,
                                 qrt::ProcessRecord* record) noexcept;
/// The fields up to `value6`, and the digest.
HRESULT QRT_ParseProcessRecordV2(const void* list, uint32_t size, uint32_t* offset,
                                 qrt::ProcessRecord* record) noexcept;
/// The fields up to `value6`.
HRESULT QRT_ParseProcessRecordStrings(const void* list, uint32_t size, uint32_t* offset,
                                      qrt::ProcessRecord* record) noexcept;

/// For the lists of `QRT_GetList18` and `QRT_GetList0e`, whose records open with their name.
HRESULT QRT_ParseListRecord(const void* list, uint32_t size, uint32_t* offset, qrt::ListRecord* record) noexcept;
HRESULT QRT_ParseListRecordV2(const void* list, uint32_t size, uint32_t* offset, qrt::ListRecordV2* record) noexcept;

/// E_INVALIDARG for a record of fewer than 44 bytes.
HRESULT QRT_CopyRecordFields(const void* record, uint32_t size, const qrt::RecordFieldTargets& targets) noexcept;

/// The text of the item at `item`, of which `size` bytes may be read. A length beyond 65535 characters is cut.
HRESULT QRT_GetStringItem(const void* item, uint32_t size, const wchar_t** text, uint16_t* length) noexcept;

/// A process list and a position in it.
struct ProcessSnapshot {
    uint8_t* m_List;
    const uint8_t* m_End;
    const uint8_t* m_Cursor;
};
static_assert(sizeof(ProcessSnapshot) == 12);

struct ProcessEntry {
    struct Text {
        const wchar_t* m_Characters;
        uint16_t m_Length;
    };

    uint32_t m_Value1;
    uint32_t m_Spare1;
    uint64_t m_Value14;
    uint32_t m_Value2;
    uint32_t m_Spare2;
    uint64_t m_Value15;
    uint64_t m_Value6;
    Text m_ImagePath;
    Text m_StartingDirectory;
    Text m_CommandLine;
    const uint8_t* m_Digest;
    uint16_t m_DigestSize;
};
static_assert(sizeof(ProcessEntry) == 72 && offsetof(ProcessEntry, m_ImagePath) == 40);

/// Writes every field but the spare ones. E_INVALIDARG after the last process, and at a malformed record.
HRESULT QRT_NextProcessEntry(ProcessSnapshot* snapshot, ProcessEntry* entry) noexcept;
HRESULT QRT_ResetProcessSnapshot(ProcessSnapshot* snapshot) noexcept;
