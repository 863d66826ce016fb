#pragma once

#include <oxa/system/critical_section.h>

#include <optional>

namespace zorv {

/// A value that is computed at its first use, once however many threads ask. A failure is not kept.
template <class T>
class LazyProperty {
public:
    /// `compute` runs under the property's lock. The value never changes afterwards.
    template <class Compute>
    const T& Get(Compute compute) const {
        const oxa::CriticalSection::Guard guard(m_lock);
        if (!m_value)
            m_value.emplace(compute());
        return *m_value;
    }

private:
    mutable oxa::CriticalSection m_lock;
    mutable std::optional<T> m_value;
};

} // namespace zorv
