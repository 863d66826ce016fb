#pragma once

#include "sim/bytes.h"

#include <random>

/// Damages valid bytes, in the same way in every run.
class Mutator {
public:
    /// One to three changes: mostly a word that becomes a size, count or offset near a limit. The first `kept` bytes
    /// stay as they are.
    sim::Bytes Mutate(sim::Bytes bytes, size_t kept = 0);

    uint32_t Below(uint32_t limit) { return m_random() % limit; }

private:
    size_t PickWord(const sim::Bytes& bytes, size_t first);
    uint32_t NearLimit(const sim::Bytes& bytes, size_t offset);

    std::mt19937 m_random{12};
};
