/*
 * Describes the FileInfo and UpdateInfo records to generic code that handles them through untyped
 * pointers. Each TypeDescriptor leads to a table of fields with their offsets and to a helper that
 * constructs, copies and destroys the record. The list of files is reached through an accessor,
 * which leads on to the descriptor of FileInfo. Helpers and accessor cast the pointers without a
 * check, so a caller must pair each with its own record or vector type.
 */
#include <oxa/rtl/update_info.h>

#include <oxa/rtl/exception_mapping.h>

namespace oxa {
namespace {

template <class Record>
struct RecordHelper final : TypeHelper {
    // The place must be raw memory, large enough and aligned for the record, as nothing there is
    // destroyed first. Without a source the record gets its default values; without a place
    // nothing happens.
    void OXA_CALL Construct(void* place, const void* source) const override {
        if (place && source)
            new (place) Record(*static_cast<const Record*>(source));
        else if (place)
            new (place) Record();
    }

    void* OXA_CALL Create(const void* source, IAllocator* allocator) const override {
        const Allocator<Record> memory(allocator);
        Record* record = nullptr;
        // A failed allocation or copy is reported as null, not as an exception. If Construct
        // throws, no record has come into being, so just the memory is given back.
        try {
            record = memory.allocate(1);
            Construct(record, source);
            return record;
        } catch (...) {
            memory.deallocate(record);
            return nullptr;
        }
    }

    // Ends the life of the record but keeps its memory, which must be returned to its allocator
    // separately.
    void OXA_CALL Destroy(void* record) const override { std::destroy_at(static_cast<Record*>(record)); }

    // Both pointers must refer to constructed records, unlike the place given to Construct.
    void OXA_CALL Assign(const void* source, void* target) const override {
        *static_cast<Record*>(target) = *static_cast<const Record*>(source);
    }

    // The strings and vectors in the records have to be copied by their own operators, not byte by
    // byte.
    bool OXA_CALL IsPlainData() const override { return false; }
};

template <class Record>
struct VectorAccessor final : ArrayAccessor {
    using Vector = types::vector_t<Record>;

    // Resizing may move the records, so item pointers obtained earlier must be fetched again.
    ResultCode OXA_CALL Resize(void* vector, uint32_t count) const override {
        if (!vector)
            return result::InvalidArgument;
        try {
            static_cast<Vector*>(vector)->resize(count);
            return result::Ok;
        } catch (...) {
            return MapCurrentExceptionQuiet();
        }
    }

    ResultCode OXA_CALL GetSize(const void* vector, uint32_t* count) const override {
        if (!vector || !count)
            return result::InvalidArgument;
        *count = static_cast<const Vector*>(vector)->size();
        return result::Ok;
    }

    ResultCode OXA_CALL GetItem(void* vector, uint32_t index, void** item) const override {
        auto* records = static_cast<Vector*>(vector);
        // In an empty vector every index is refused.
        if (!records || !item || index >= records->size())
            return result::InvalidArgument;
        *item = &(*records)[index];
        return result::Ok;
    }

    ResultCode OXA_CALL GetItemDescriptor(const TypeDescriptor** descriptor) const override {
        if (!descriptor)
            return result::InvalidArgument;
        *descriptor = &Record::Descriptor;
        return result::Ok;
    }

    ResultCode OXA_CALL GetItemSize(uint32_t* size) const override {
        if (!size)
            return result::InvalidArgument;
        *size = sizeof(Record);
        return result::Ok;
    }
};

constexpr RecordHelper<FileInfo> FileInfoHelper;
constexpr RecordHelper<UpdateInfo> UpdateInfoHelper;
constexpr VectorAccessor<FileInfo> FilesAccessor;

// offsetof and sizeof follow changes to the record, but the type code of each row must be matched
// to its member by hand. The table carries no count: the EndOfTable row ends it, so new fields go
// before that row.
constexpr FieldDescriptor FileInfoFields[] = {
    {field_type::WideString, "filename", 0, offsetof(FileInfo, filename), sizeof(FileInfo::filename)},
    {field_type::WideString, "path", 0, offsetof(FileInfo, path), sizeof(FileInfo::path)},
    {field_type::UInt32, "status", 0, offsetof(FileInfo, status), sizeof(FileInfo::status)},
    {field_type::WideString, "apply_reaction", 0, offsetof(FileInfo, apply_reaction), sizeof(FileInfo::apply_reaction)},
    {field_type::UInt64, "apply_period", 0, offsetof(FileInfo, apply_period), sizeof(FileInfo::apply_period)},
    {field_type::UInt32, "file_type", 0, offsetof(FileInfo, file_type), sizeof(FileInfo::file_type)},
    {field_type::WideString, "fix_name", 0, offsetof(FileInfo, fix_name), sizeof(FileInfo::fix_name)},
    {.flags = field_flags::EndOfTable},
};

// For files the type is that of one element, not of the vector. The VectorOfRecords flag marks
// this, and FilesAccessor gives access to size and items.
constexpr FieldDescriptor UpdateInfoFields[] = {
    {.type = FileInfo::TypeId,
     .name = "files",
     .flags = field_flags::VectorOfRecords,
     .offset = offsetof(UpdateInfo, files),
     .size = sizeof(UpdateInfo::files),
     .accessor = &FilesAccessor},
    {field_type::WideString, "component", 0, offsetof(UpdateInfo, component), sizeof(UpdateInfo::component)},
    {field_type::UInt64, "release_date", 0, offsetof(UpdateInfo, release_date), sizeof(UpdateInfo::release_date)},
    {.flags = field_flags::EndOfTable},
};

} // namespace

// constinit makes the descriptor ready before any dynamic initialisation runs, so initialisers in
// other source files can already use it.
constinit const TypeDescriptor FileInfo::Descriptor = {TypeId, "FileInfo", sizeof(FileInfo), FileInfoFields,
                                                       &FileInfoHelper};
constinit const TypeDescriptor UpdateInfo::Descriptor = {TypeId, "UpdateInfo", sizeof(UpdateInfo), UpdateInfoFields,
                                                         &UpdateInfoHelper};

} // namespace oxa
