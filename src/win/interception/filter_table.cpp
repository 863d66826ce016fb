#include "interception/filter_table.h"

#include <oxa/util/scope_exit.h>

namespace zorv {

FilterInfo* FilterTable::Find(const CompoundFilterId& id) noexcept {
    const IndexEntry* const entry = std::ranges::lower_bound(m_index, id, {}, &IndexEntry::id);
    return entry != m_index.end() && entry->id == id ? &m_filters[entry->position] : nullptr;
}

FilterInfo& FilterTable::Add(const FilterInfo& filter) {
    IndexEntry* const place = std::ranges::upper_bound(m_index, filter.id, {}, &IndexEntry::id);
    IndexEntry* const entry = m_index.insert(place, 1, {filter.id, m_filters.size()});
    oxa::ScopeExit undo([&] { m_index.erase(entry, entry + 1); });
    m_filters.push_back(filter);
    undo.Dismiss();
    return m_filters.back();
}

void FilterTable::Remove(FilterInfo& filter) noexcept {
    const uint32_t position = &filter - m_filters.data();
    IndexEntry* const entry = std::ranges::find(m_index, position, &IndexEntry::position);
    m_index.erase(entry, entry + 1);
    for (IndexEntry& other : m_index) {
        if (other.position > position)
            --other.position;
    }
    m_filters.erase(&filter, &filter + 1);
}

} // namespace zorv
