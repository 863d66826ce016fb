#pragma once

#include "sim/host/host_object.h"

#include <oxa/rtl/host_services.h>

#include <mutex>
#include <vector>

namespace sim {

/// Keeps the records that it is given. An enlarged buffer always moves.
class Tracer : public ScopedObject<oxa::ITracer> {
public:
    struct Record {
        uint32_t level;
        std::string text;
    };

    ResultCode OXA_CALL GetBuffer(oxa::TraceLevel level, char** buffer, uint32_t size) override;
    ResultCode OXA_CALL CommitBuffer(char* buffer, uint32_t length) override;

    /// Levels above `highest` are off. At first all are on.
    void SetLevel(uint32_t highest) { m_highestLevel = highest; }
    void RefuseEnlargement(bool refuse = true) { m_refuseEnlargement = refuse; }

    std::vector<Record> Records() const;
    /// The number of records of `level` that contain `text`.
    size_t Count(uint32_t level, std::string_view text) const;
    bool Has(uint32_t level, std::string_view text) const { return Count(level, text) != 0; }
    /// All records, one a line.
    std::string Text() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
    std::atomic<uint32_t> m_highestLevel = 800;
    std::atomic<bool> m_refuseEnlargement = false;
};

} // namespace sim
