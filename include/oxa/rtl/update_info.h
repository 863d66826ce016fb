#pragma once

// The description of an update, as the host's update service hands it to subscribers.

#include <oxa/rtl/string.h>
#include <oxa/rtl/type_descriptor.h>
#include <oxa/rtl/vector.h>

#include <cstddef>

namespace oxa {

struct FileInfo {
    static constexpr uint32_t TypeId = 0x224bc44f;
    static const TypeDescriptor Descriptor;

    types::wstring_t filename;
    types::wstring_t path;
    uint32_t status = 0;
    types::wstring_t apply_reaction;
    uint64_t apply_period = 0;
    uint32_t file_type = 0;
    types::wstring_t fix_name;
};
static_assert(sizeof(FileInfo) == 152 && offsetof(FileInfo, apply_reaction) == 68);
static_assert(offsetof(FileInfo, apply_period) == 104 && offsetof(FileInfo, fix_name) == 116);

struct UpdateInfo {
    static constexpr uint32_t TypeId = 0x996cd465;
    static const TypeDescriptor Descriptor;

    types::vector_t<FileInfo> files;
    types::wstring_t component;
    uint64_t release_date = 0;
};
static_assert(sizeof(UpdateInfo) == 56 && offsetof(UpdateInfo, release_date) == 48);

} // namespace oxa
