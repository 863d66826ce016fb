#pragma once

// The records of the early-launch driver's journal. What is called opaque is the driver's own. Offsets inside an
// element count from the element's start.

#include <zorv/load_rules.h>

namespace zorv::driver_load_filter {

#pragma pack(push, 1)

struct JournalDigest {
    uint32_t checksum;
    uint8_t opaque[12];
    uint64_t digestValue;
    uint32_t blockCount;
};
static_assert(sizeof(JournalDigest) == 28);

/// The block's elements follow, back to back.
struct JournalBlockHeader {
    uint32_t checksum;
    uint8_t opaque[8];
    uint32_t elementCount;
};
static_assert(sizeof(JournalBlockHeader) == 16);

struct JournalElement {
    uint32_t size; ///< of the whole element
    event_type::Enum type;
    uint8_t opaque[8];
};
static_assert(sizeof(JournalElement) == 16);

struct FilterSetLoadElement {
    JournalElement head;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
};
static_assert(sizeof(FilterSetLoadElement) == 28);

/// A text without a terminator.
struct JournalText {
    uint16_t size; ///< in bytes
    uint16_t opaque;
    uint32_t offset;
};

struct ActionElement {
    JournalElement head;
    uint64_t longValue;
    uint32_t opaque;
    uint32_t value;
    uint32_t dataSize;
    uint32_t dataOffset;
    JournalText secondText;
    JournalText firstText;
};
static_assert(sizeof(ActionElement) == 56 && offsetof(ActionElement, secondText) == 40);

#pragma pack(pop)

} // namespace zorv::driver_load_filter
