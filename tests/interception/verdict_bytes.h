#pragma once

#include "support/results.h"

struct ReplyEntry {
    uint32_t flags;
    uint32_t value = 0;
};

/// The bytes of a verdict (0x415) or pre-verdict (0x412).
inline sim::Bytes ReplyBytes(uint32_t command, uint32_t mark, uint32_t count, uint32_t currentIndex,
                             const std::vector<ReplyEntry>& entries) {
    sim::Bytes reply = sim::Words({16 + 24 * entries.size(), mark, count, currentIndex});
    for (const auto& [flags, value] : entries)
        reply.Append(sim::Words({24, flags, value, 0, 0, 0}));
    return Wire(command, reply);
}
