#pragma once

// The driver's lists: items of {u32 type, u32 length, data} without padding between them. An item of one type opens
// each record, and the list ends with its last byte, with a type word of 0, which has no length, or with fewer bytes
// than an item's head, which pad it.

#include "driver_client/context.h"

namespace qrt {

struct Item {
    uint32_t type;
    oxa::ByteView data;
};

/// Wide characters inside a list. They need be neither aligned nor terminated.
struct ItemText {
    /// Leaves out one closing NUL. Null when nothing else is there.
    static ItemText Of(oxa::ByteView data) noexcept;

    oxa::ByteView Bytes() const noexcept { return oxa::ViewBytes(characters, length * sizeof(wchar_t)); }

    const wchar_t* characters = nullptr;
    uint32_t length = 0;
};

/// Nothing, and no step, at an item that overruns the data.
std::optional<Item> ReadItem(oxa::ByteReader& reader) noexcept;

/// Whether the data, padding or a terminator ends the list at `offset`. An offset past the list is no place in it, and
/// so not its end: a reader refuses it.
bool IsEndOfList(oxa::ByteView list, uint32_t offset) noexcept;

/// The items of one record, all of which lie inside the list.
class ItemRecord {
public:
    /// The record at `offset`, from its item of `openingType` on; the items before that belong to no record.
    /// Nothing when there is no such item, or an item overruns the list.
    static std::optional<ItemRecord> At(oxa::ByteView list, uint32_t offset, uint32_t openingType) noexcept;

    /// The next record begins this many bytes further on.
    uint32_t Size() const noexcept { return m_size; }

    /// Calls `visit(Item)` for each item in order, so that the last of a type has the last word.
    template <class Visit>
    void ForEach(Visit visit) const noexcept {
        oxa::ByteReader reader(m_bytes);
        while (const auto item = ReadItem(reader))
            visit(*item);
    }

private:
    ItemRecord(oxa::ByteView bytes, uint32_t size) noexcept : m_bytes(bytes), m_size(size) {}

    oxa::ByteView m_bytes;
    uint32_t m_size;
};

/// Stores an item's value. An item that is too short for it counts as absent, and changes nothing.
template <std::integral T>
void Store(const Item& item, T& field) noexcept {
    field = oxa::ReadAt<T>(item.data).value_or(field);
}

inline void Store(const Item& item, ItemText& field) noexcept {
    field = ItemText::Of(item.data);
}

/// What the record readers share: hands each item of the record at `*offset` to `visit`, and moves on to the next
/// record. E_INVALIDARG at the end of the data; E_FAIL at a terminator or where `ItemRecord::At` gives nothing.
template <class Visit>
HRESULT ParseRecord(const void* list, uint32_t size, uint32_t* offset, uint32_t openingType, Visit visit) noexcept {
    if (!list || !offset || *offset >= size)
        return E_INVALIDARG;
    const auto record = ItemRecord::At(oxa::ViewBytes(list, size), *offset, openingType);
    if (!record)
        return E_FAIL;
    record->ForEach(visit);
    *offset += record->Size();
    return S_OK;
}

} // namespace qrt
