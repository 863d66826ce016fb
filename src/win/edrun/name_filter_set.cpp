#include "edrun/name_filter_set.h"

namespace zorv::driver_load_filter {

using rules::NameRuleElement;

oxa::objptr_t<NameFilterSet> NameFilterSet::Create(oxa::IServiceLocator* locator, Normalizer normalizer) {
    oxa::objptr_t<NameFilterSet> set;
    ThrowIfError(oxa::Construct(locator, set, std::move(normalizer)), "Failed to create instance of NameFilterSet");
    return set;
}

ResultCode OXA_CALL NameFilterSet::Lookup(const wchar_t* name, Verdict& verdict) {
    return Boundary([&] {
        const auto entry = Find(name);
        if (entry == m_entries.end())
            return result::NotFound;
        verdict.value = entry->verdict;
        return result::Ok;
    });
}

ResultCode OXA_CALL NameFilterSet::Delete(const wchar_t* name) {
    return Boundary([&] {
        const auto entry = Find(name);
        if (entry == m_entries.end())
            return result::NotFound;
        m_entries.erase(entry);
        return result::Ok;
    });
}

ResultCode OXA_CALL NameFilterSet::Add(const wchar_t* name, Verdict verdict) {
    return Boundary([&] { m_entries.push_back({Normalize(name), verdict.value}); });
}

void NameFilterSet::WriteNameElements(rules::ElementType type, const rules::ElementSink& sink) const {
    oxa::types::bytes_t block;
    for (const auto& [name, verdict] : m_entries) {
        const auto nameSize = static_cast<uint16_t>(name.size() * sizeof(wchar_t));
        const NameRuleElement element = {.head = {sizeof(NameRuleElement) + nameSize + sizeof verdict, type},
                                         .nameSize = nameSize,
                                         .reserved = 0,
                                         .nameOffset = sizeof(NameRuleElement),
                                         .verdict = verdict};
        block.append(oxa::BytesOf(element));
        block.append(oxa::ViewBytes(name.data(), nameSize));
        block.append(oxa::BytesOf(verdict));
    }
    sink(block);
}

std::wstring NameFilterSet::Normalize(const wchar_t* name) const {
    // An element has 16 bits for the size of its name.
    constexpr size_t LongestName = UINT16_MAX / sizeof(wchar_t);

    std::wstring normalized = name ? name : L"";
    m_normalizer(normalized);
    if (normalized.size() > LongestName)
        throw ZorvppException(result::InvalidArgument) << "Name is too long. Length: " << normalized.size();
    return normalized;
}

auto NameFilterSet::Find(const wchar_t* name) const -> std::vector<NameRuleEntry>::const_iterator {
    return std::ranges::find(m_entries, Normalize(name), &NameRuleEntry::name);
}

} // namespace zorv::driver_load_filter
