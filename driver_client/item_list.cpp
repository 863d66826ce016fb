#include "driver_client/item_list.h"

namespace qrt {
namespace {

constexpr uint32_t Terminator = 0;

struct ItemHead {
    uint32_t m_Type;
    uint32_t m_Length;
};

} // namespace

ItemText ItemText::Of(oxa::ByteView data) noexcept {
    uint32_t length = data.size() / sizeof(wchar_t);
    if (length != 0 && oxa::ReadAt<wchar_t>(data, uint64_t{length - 1} * sizeof(wchar_t)) == L'\0')
        --length;
    return {length != 0 ? reinterpret_cast<const wchar_t*>(data.data()) : nullptr, length};
}

std::optional<Item> ReadItem(oxa::ByteReader& reader) noexcept {
    const auto head = reader.Peek<ItemHead>();
    const auto item = head ? reader.Take(uint64_t{sizeof *head} + head->m_Length) : std::nullopt;
    if (!item)
        return std::nullopt;
    return Item{head->m_Type, item->subspan(sizeof *head)};
}

bool IsEndOfList(oxa::ByteView list, uint32_t offset) noexcept {
    const bool padding = offset <= list.size() && list.size() - offset < sizeof(ItemHead);
    return padding || oxa::ReadAt<uint32_t>(list, offset) == Terminator;
}

std::optional<ItemRecord> ItemRecord::At(oxa::ByteView list, uint32_t offset, uint32_t openingType) noexcept {
    const auto rest = oxa::Slice(list, offset);
    if (!rest)
        return std::nullopt;

    oxa::ByteReader reader(*rest);
    std::optional<size_t> opening;
    while (!IsEndOfList(reader.Rest(), 0)) {
        if (reader.Peek<uint32_t>() == openingType) {
            if (opening)
                break;
            opening = rest->size() - reader.Rest().size();
        }
        if (!ReadItem(reader))
            return std::nullopt;
    }
    if (!opening)
        return std::nullopt;
    const size_t size = rest->size() - reader.Rest().size();
    return ItemRecord(rest->first(size).subspan(*opening), size);
}

} // namespace qrt
