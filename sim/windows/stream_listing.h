#pragma once

#include "sim/bytes.h"
#include "sim/windows/import_replacement.h"

namespace sim {

/// Answers a module's queries for the streams of an open file, which Wine lacks: every file has the streams that are
/// set here. One at a time, for one thread.
class StreamListing {
public:
    struct Stream {
        bool operator==(const Stream&) const = default;

        std::wstring name;
        uint64_t size;
    };

    explicit StreamListing(HMODULE module);

    void Set(const std::vector<Stream>& streams);

    /// The records as they are answered, for a test that damages them.
    Bytes records;
    /// A failure is the answer to every query.
    LONG status = 0;
    /// The size of each query's buffer.
    std::vector<uint32_t> queries;

private:
    ScopedImport m_import;
};

} // namespace sim
