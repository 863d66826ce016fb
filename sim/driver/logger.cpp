#include "sim/driver/logger.h"

#include "sim/driver/applications.h"
#include "sim/driver/offline_log.h"

#include <oxa/util/scope_exit.h>

namespace sim {

using namespace std::chrono_literals;

Logger::Logger(Driver& driver) : m_driver(driver) {
    driver.On(0x78, [this](Exchange& exchange) {
        return exchange.U32(16) == 0x200000 ? ChangeState(false, true, false) : E_INVALIDARG;
    });
    driver.On(0x7b, [this](Exchange&) { return ChangeState(true, true, true); });
    driver.On(0x7a, [this](Exchange&) { return ChangeState(true, true, false); });
    driver.On(0x79, [this](Exchange&) { return ChangeState(false, false, false); });
    driver.On(0x7e, [this](Exchange& exchange) { return Read(exchange); });
    driver.On(0x2c3, [this](Exchange& exchange) { return Impersonate(exchange.U64(16)); });
    driver.On(0x2c4, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        TakeMarks(exchange.request.subspan(16));
        return S_OK;
    });
    for (const uint32_t command : {0x78, 0x79, 0x7a, 0x7b, 0x7e, 0x2c4})
        driver.PutInBackground(command);
}

std::vector<uint64_t> Logger::Raise(const Event& event) {
    const auto& applications = m_driver.Use<Applications>();
    std::vector<Event::FilterRecord> filters = event.filters;
    if (filters.empty()) {
        for (const auto& filter : applications.Matching(event.hookId, event.major, event.minor, event.processId)) {
            if (!filter.IsBlocking())
                filters.push_back({filter.appId, filter.id, filter.processingType});
        }
    }

    std::vector<uint64_t> marks;
    for (const Event::FilterRecord& filter : filters) {
        marks.push_back(NewMark());
        const Bytes record = event.EncodeLogged(filter, marks.back());
        if (std::ranges::count(applications.Registered(), filter.appId) != 0)
            Post(record);
        else
            m_driver.Use<OfflineLog>().Append(filter.appId, record);
    }
    return marks;
}

void Logger::Post(Bytes records) {
    Queue(std::move(records));
}

void Logger::Interrupt(HRESULT hr) {
    Queue(hr);
}

uint64_t Logger::NewMark() {
    return m_nextMark++;
}

void Logger::HoldBack() {
    const std::lock_guard guard(m_lock);
    m_holding = true;
}

void Logger::SendHeldBack() {
    const std::lock_guard guard(m_lock);
    m_holding = false;
    std::ranges::move(m_heldBack, std::back_inserter(m_queue));
    m_heldBack.clear();
    m_changed.notify_all();
}

void Logger::AwaitDelivery() {
    std::unique_lock guard(m_lock);
    if (!m_changed.wait_for(guard, 60s, [&] { return m_queue.empty() && m_reading; }))
        throw std::runtime_error("the logger channel is not read");
}

std::vector<uint64_t> Logger::Acknowledged() const {
    const std::lock_guard guard(m_lock);
    return m_acknowledged;
}

HRESULT Logger::ChangeState(bool needsOpen, bool open, bool enabled) {
    const std::lock_guard guard(m_lock);
    if (needsOpen && !m_open)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    m_open = open;
    m_enabled = enabled;
    m_changed.notify_all();
    return S_OK;
}

HRESULT Logger::Read(Exchange& exchange) {
    const size_t marksSize = 8 * exchange.U32(36);
    if (exchange.request.size() != 40 + marksSize)
        return E_INVALIDARG;

    std::unique_lock guard(m_lock);
    TakeMarks(exchange.request.subspan(40));
    m_reading = true;
    const oxa::ScopeExit leave([&] { m_reading = false; });
    m_changed.notify_all();
    // A port does not tell when it is disconnected.
    while (m_open && !exchange.port.IsDisconnected()) {
        if (m_enabled && !m_queue.empty())
            return FillBatch(exchange);
        m_changed.wait_for(guard, 100ms);
    }
    return Aborted;
}

HRESULT Logger::FillBatch(Exchange& exchange) {
    if (const HRESULT* interruption = std::get_if<HRESULT>(&m_queue.front())) {
        const HRESULT hr = *interruption;
        m_queue.pop_front();
        return hr;
    }
    for (; !m_queue.empty(); m_queue.pop_front()) {
        const Bytes* records = std::get_if<Bytes>(&m_queue.front());
        if (!records || exchange.returned + records->size() > exchange.room.size())
            break;
        std::ranges::copy(*records, exchange.room.begin() + exchange.returned);
        exchange.returned += records->size();
    }
    return S_OK;
}

HRESULT Logger::Impersonate(uint64_t mark) const {
    const std::lock_guard guard(m_lock);
    if (mark < FirstMark || mark >= m_nextMark || std::ranges::count(m_acknowledged, mark) != 0)
        return NotFound;
    return ImpersonateSelf(SecurityImpersonation) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

void Logger::TakeMarks(ByteView marks) {
    for (size_t offset = 0; offset < marks.size(); offset += 8)
        m_acknowledged.push_back(U64At(marks, offset));
}

void Logger::Queue(std::variant<Bytes, HRESULT> item) {
    const std::lock_guard guard(m_lock);
    (m_holding ? m_heldBack : m_queue).push_back(std::move(item));
    m_changed.notify_all();
}

} // namespace sim
