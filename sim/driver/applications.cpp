#include "sim/driver/applications.h"

namespace sim {
namespace {

using Filter = Applications::Filter;

/// Nothing when the sizes in the record do not add up.
std::optional<Filter> DecodeFilter(const Exchange& exchange) {
    Filter filter;
    filter.appId = exchange.U32(24);
    filter.option = exchange.U32(28);
    filter.hookId = exchange.U32(32);
    filter.major = exchange.U32(36);
    filter.minor = exchange.U32(40);
    filter.processingType = exchange.U32(44);
    filter.flags = exchange.U32(48);
    filter.timeout = exchange.U32(52);
    filter.exclusivePids = exchange.U32(64);
    filter.inclusivePids = exchange.U32(68);
    filter.persistentId = Bytes(BytesAt(exchange.request, 80, 16));
    if (const uint32_t schedule = exchange.U32(96))
        filter.schedule = Bytes(BytesAt(exchange.request, 16 + schedule, exchange.U32(16 + schedule)));

    size_t offset = 16 + exchange.U32(72);
    for (uint32_t i = 0; i < exchange.U32(76); ++i) {
        const Bytes value(BytesAt(exchange.request, offset + 16, exchange.U32(offset + 12)));
        filter.parameters.push_back({exchange.U32(offset), exchange.U32(offset + 8), value, exchange.U32(offset + 4)});
        offset += 16 + value.size();
    }
    if (offset != exchange.request.size() || offset != 16 + exchange.U32(16))
        return std::nullopt;
    return filter;
}

Bytes Describe(const Filter& filter) {
    return Words({44, 0, filter.appId, filter.id, filter.hookId, filter.major, filter.minor})
        .Append(filter.persistentId);
}

} // namespace

Applications::Applications(Driver& driver) : m_driver(driver), m_collections(driver.Use<Collections>()) {
    driver.On(0x3ec, [this](Exchange& exchange) { return Register(exchange); });
    driver.On(0x3f3, [this](Exchange& exchange) { return AddFilter(exchange); });

    OnApplication(0x3eb, [this](uint32_t appId, Exchange&) {
        m_applications[appId].registered = false;
        DropFilters(appId, false);
        return S_OK;
    });
    OnApplication(0x3fc, [this](uint32_t appId, Exchange&) {
        for (Filter& filter : m_filters)
            filter.saved |= filter.appId == appId && filter.IsPersistent();
        return S_OK;
    });
    OnApplication(0x402, [this](uint32_t appId, Exchange&) {
        DropFilters(appId, true);
        return S_OK;
    });
    OnApplication(0x404, [](uint32_t, Exchange& exchange) { return exchange.Reply(Words({ApplicationValue})); });
    for (const uint32_t command : {0x3fd, 0x403})
        OnApplication(command, [](uint32_t, Exchange&) { return S_OK; });

    OnFilter(0x3f4, [this](auto filter, Exchange&) {
        m_filters.erase(filter);
        return S_OK;
    });
    OnFilter(0x3f6, [](auto filter, Exchange& exchange) { return exchange.Reply(Words({Describe(*filter).size()})); });
    OnFilter(0x3f7, [](auto filter, Exchange& exchange) { return exchange.Reply(Describe(*filter)); });
    for (const uint32_t command : {0x3fa, 0x3fb})
        OnFilter(command, [](auto, Exchange&) { return S_OK; });
}

std::vector<uint32_t> Applications::Registered() const {
    const std::lock_guard guard(m_lock);
    std::vector<uint32_t> ids;
    for (const auto& [id, application] : m_applications) {
        if (application.registered)
            ids.push_back(id);
    }
    return ids;
}

std::vector<Filter> Applications::Filters() const {
    const std::lock_guard guard(m_lock);
    return m_filters;
}

std::vector<Filter> Applications::Matching(uint32_t hookId, uint32_t major, uint32_t minor, uint32_t processId) const {
    const std::lock_guard guard(m_lock);
    std::vector<Filter> matching;
    std::ranges::copy_if(m_filters, std::back_inserter(matching), [&](const Filter& filter) {
        return filter.hookId == hookId && filter.major == major && filter.minor == minor &&
               !m_collections.Contains(filter.exclusivePids, processId) &&
               (filter.inclusivePids == 0 || m_collections.Contains(filter.inclusivePids, processId));
    });
    return matching;
}

HRESULT Applications::Register(Exchange& exchange) {
    if (exchange.request.size() != 16 + exchange.U32(16) || exchange.U32(20) != 1)
        return E_INVALIDARG;
    const uint32_t firstValue = exchange.U32(24);

    const std::lock_guard guard(m_lock);
    const auto earlier = std::ranges::find_if(m_applications, [&](const auto& entry) {
        return !entry.second.registered && entry.second.firstValue == firstValue;
    });
    const uint32_t id = earlier != m_applications.end() ? earlier->first : FirstAppId + m_applications.size();
    m_applications[id] = {firstValue};
    return exchange.Reply(Words({id}));
}

HRESULT Applications::AddFilter(Exchange& exchange) {
    auto filter = DecodeFilter(exchange);

    const std::lock_guard guard(m_lock);
    if (!filter || !IsRegistered(filter->appId))
        return E_INVALIDARG;
    filter->id = m_nextFilterId++;
    m_filters.push_back(*filter);
    return exchange.Reply(Words({filter->id}));
}

void Applications::OnApplication(uint32_t command, std::function<HRESULT(uint32_t, Exchange&)> handler) {
    m_driver.On(command, [this, handler](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        return IsRegistered(exchange.U32(16)) ? handler(exchange.U32(16), exchange) : E_INVALIDARG;
    });
}

void Applications::OnFilter(uint32_t command,
                            std::function<HRESULT(std::vector<Filter>::iterator, Exchange&)> handler) {
    OnApplication(command, [this, handler](uint32_t appId, Exchange& exchange) {
        const uint32_t id = exchange.U32(20);
        const Bytes persistentId(BytesAt(exchange.request, 24, 16));
        const auto found = std::ranges::find_if(m_filters, [&](const Filter& filter) {
            return filter.appId == appId &&
                   (id != 0 ? filter.id == id : filter.IsPersistent() && filter.persistentId == persistentId);
        });
        return found != m_filters.end() ? handler(found, exchange) : NotFound;
    });
}

void Applications::DropFilters(uint32_t appId, bool persistent) {
    std::erase_if(m_filters,
                  [&](const Filter& filter) { return filter.appId == appId && filter.IsPersistent() == persistent; });
}

bool Applications::IsRegistered(uint32_t appId) const {
    return m_applications.contains(appId) && m_applications.at(appId).registered;
}

} // namespace sim
