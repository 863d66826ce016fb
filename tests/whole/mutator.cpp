#include "mutator.h"

sim::Bytes Mutator::Mutate(sim::Bytes bytes, size_t kept) {
    constexpr uint32_t LongestCut = 48;

    for (uint32_t changes = 1 + Below(3); changes != 0 && bytes.size() >= kept + 4; --changes) {
        const uint32_t room = bytes.size() - kept;
        const size_t offset = PickWord(bytes, kept);
        switch (Below(8)) {
        case 0:
            bytes[kept + Below(room)] ^= 1 << Below(8);
            break;
        case 1:
            bytes[kept + Below(room)] = Below(256);
            break;
        case 2:
            bytes.resize(bytes.size() - 1 - Below(std::min(room, LongestCut)));
            break;
        default:
            bytes.SetU32(offset, NearLimit(bytes, offset));
        }
    }
    return bytes;
}

// Fields need not be aligned. What tells them from texts and padding is that they hold small numbers.
size_t Mutator::PickWord(const sim::Bytes& bytes, size_t first) {
    size_t offset = 0;
    for (int tries = 0; tries < 64; ++tries) {
        offset = first + Below(bytes.size() - first - 3);
        if (bytes[offset] != 0 && sim::U32At(bytes, offset) <= bytes.size())
            break;
    }
    return offset;
}

uint32_t Mutator::NearLimit(const sim::Bytes& bytes, size_t offset) {
    const uint32_t old = sim::U32At(bytes, offset);
    const uint32_t limits[] = {0, bytes.size(), bytes.size() - offset, old + 0x40000000, 0x80000000};
    const uint32_t limit = Below(2) != 0 ? old : limits[Below(std::size(limits))];
    const uint32_t reach = Below(4) != 0 ? 4 : 32;
    return limit - reach + Below(2 * reach + 1);
}
