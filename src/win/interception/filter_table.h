#pragma once

#include "interception/filter_info.h"

#include <oxa/rtl/vector.h>

namespace zorv {

/// Filters in the order of their arrival, with an index by id. It has no lock. A filter's id must not be changed.
class FilterTable {
public:
    std::span<FilterInfo> All() noexcept { return m_filters; }
    /// The first filter with this id, or null.
    FilterInfo* Find(const CompoundFilterId& id) noexcept;

    /// A failure changes nothing.
    FilterInfo& Add(const FilterInfo& filter);
    /// `filter` lies in the table.
    void Remove(FilterInfo& filter) noexcept;

private:
    struct IndexEntry {
        CompoundFilterId id;
        uint32_t position = 0;
    };

    oxa::types::vector_t<FilterInfo> m_filters;
    oxa::types::vector_t<IndexEntry> m_index; ///< by id, and then by position
};

} // namespace zorv
