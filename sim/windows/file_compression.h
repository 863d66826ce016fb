#pragma once

#include "sim/windows/import_replacement.h"

#include <cstdint>
#include <map>

namespace sim {

/// Gives a module a file system that keeps a compression format for each file, which Wine lacks. The format follows
/// the file through renames. One at a time, for one thread.
class FileCompression {
public:
    explicit FileCompression(HMODULE module);

    uint16_t& Of(HANDLE file);

private:
    std::map<uint64_t, uint16_t> m_formats;
    ScopedImport m_import;
};

} // namespace sim
