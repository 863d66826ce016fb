#pragma once

#include <cstdint>

namespace zorv {

/// Counts the changes that empty a cache whose entries are resolved outside its lock. An entry resolved across a
/// change may describe the world from before it, and is dropped: take the generation with the miss, and add the entry
/// only while it is current. The cache's lock guards it.
class CacheGeneration {
public:
    using Value = uint64_t;

    Value Current() const noexcept { return m_value; }
    bool IsCurrent(Value taken) const noexcept { return taken == m_value; }
    void Advance() noexcept { ++m_value; }

private:
    Value m_value = 0;
};

} // namespace zorv
