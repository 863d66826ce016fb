#include "sim/host/tracer.h"

#include <algorithm>

namespace sim {
namespace {

constexpr char Canary = '\x7f';

/// Lies in front of a lent buffer; a canary lies behind it.
struct Loan {
    uint32_t level;
    uint32_t size;

    static Loan* Open(uint32_t level, uint32_t size) {
        auto* loan = new (operator new(sizeof(Loan) + size + 1)) Loan{level, size};
        loan->Buffer()[size] = Canary;
        return loan;
    }
    static Loan* Of(char* buffer) { return reinterpret_cast<Loan*>(buffer) - 1; }

    char* Buffer() { return reinterpret_cast<char*>(this + 1); }
    void Close() {
        if (Buffer()[size] != Canary)
            Misuse("a trace record overran its buffer");
        std::fill_n(Buffer(), size, '#');
        operator delete(this);
    }
};

} // namespace

ResultCode OXA_CALL Tracer::GetBuffer(oxa::TraceLevel level, char** buffer, uint32_t size) {
    if (level != oxa::TraceLevel::Enlarge) {
        if (static_cast<uint32_t>(level) > m_highestLevel)
            return result::False;
        *buffer = Loan::Open(static_cast<uint32_t>(level), size)->Buffer();
        return result::Ok;
    }

    if (m_refuseEnlargement)
        return result::OutOfMemory;
    Loan* const old = Loan::Of(*buffer);
    *buffer = Loan::Open(old->level, size)->Buffer();
    std::copy_n(old->Buffer(), std::min(old->size, size), *buffer);
    old->Close();
    return result::Ok;
}

ResultCode OXA_CALL Tracer::CommitBuffer(char* buffer, uint32_t length) {
    Loan* const loan = Loan::Of(buffer);
    if (length > loan->size)
        Misuse("a trace record is longer than its buffer");
    const std::lock_guard guard(m_lock);
    m_records.push_back({loan->level, std::string(buffer, length)});
    loan->Close();
    return result::Ok;
}

std::vector<Tracer::Record> Tracer::Records() const {
    const std::lock_guard guard(m_lock);
    return m_records;
}

size_t Tracer::Count(uint32_t level, std::string_view text) const {
    const std::lock_guard guard(m_lock);
    return std::ranges::count_if(m_records, [&](const Record& record) {
        return record.level == level && record.text.find(text) != std::string::npos;
    });
}

std::string Tracer::Text() const {
    std::string text;
    for (const Record& record : Records())
        text += std::to_string(record.level) + " " + record.text + "\n";
    return text;
}

void Tracer::Clear() {
    const std::lock_guard guard(m_lock);
    m_records.clear();
}

} // namespace sim
