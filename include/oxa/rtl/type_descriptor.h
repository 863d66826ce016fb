#pragma once

// Static descriptions of record types, from which a host's serializer fills and reads the records.

#include <oxa/rtl/host_services.h>

namespace oxa {

struct TypeDescriptor;

/// Makes, copies and destroys the records of one type.
struct TypeHelper {
    /// Copies `source`, or makes the default record when that is null. A null place does nothing.
    virtual void OXA_CALL Construct(void* place, const void* source) const = 0;
    /// As `Construct`, in a block of `allocator`. Returns null when there is no memory.
    virtual void* OXA_CALL Create(const void* source, IAllocator* allocator) const = 0;
    /// Does not free the block.
    virtual void OXA_CALL Destroy(void* record) const = 0;
    virtual void OXA_CALL Assign(const void* source, void* target) const = 0;
    /// Whether a record may be copied as plain bytes.
    virtual bool OXA_CALL IsPlainData() const = 0;
};

/// Walks a field that is a vector of records. A null argument or a bad index gives `result::InvalidArgument`.
struct ArrayAccessor {
    virtual ResultCode OXA_CALL Resize(void* vector, uint32_t count) const = 0;
    virtual ResultCode OXA_CALL GetSize(const void* vector, uint32_t* count) const = 0;
    virtual ResultCode OXA_CALL GetItem(void* vector, uint32_t index, void** item) const = 0;
    virtual ResultCode OXA_CALL GetItemDescriptor(const TypeDescriptor** descriptor) const = 0;
    virtual ResultCode OXA_CALL GetItemSize(uint32_t* size) const = 0;
};

/// The type of a field: one of these, or the id of a described record.
namespace field_type {
constexpr uint32_t UInt32 = 0x12;
constexpr uint32_t UInt64 = 0x27;
constexpr uint32_t WideString = 0x40;
} // namespace field_type

namespace field_flags {
constexpr uint32_t VectorOfRecords = 0x12000;
constexpr uint32_t EndOfTable = 0xffffffff;
} // namespace field_flags

struct FieldDescriptor {
    uint32_t type = 0;
    const char* name = nullptr;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t reserved[2] = {};
    const ArrayAccessor* accessor = nullptr;
    uint32_t reserved2 = 0;
};
static_assert(sizeof(FieldDescriptor) == 36);

struct TypeDescriptor {
    uint32_t id;
    const char* name;
    uint32_t size;
    const FieldDescriptor* fields; ///< ends with an entry whose flags are `field_flags::EndOfTable`
    const TypeHelper* helper;
};
static_assert(sizeof(TypeDescriptor) == 20);

} // namespace oxa
