#pragma once

#include "sim/driver/collections.h"

namespace sim {

/// Applications and their filters; brings in `Collections`.
///
/// Unregistering drops an application's filters, but for the persistent ones. The next registration with the same
/// first value gets the same id, and so finds them again.
class Applications {
public:
    /// Ids count up from here.
    static constexpr uint32_t FirstAppId = 0x101;
    static constexpr uint32_t FirstFilterId = 0x201;
    /// The answer to request 0x404.
    static constexpr uint32_t ApplicationValue = 0x404404;

    struct Parameter {
        uint32_t id;
        uint32_t kind;
        Bytes value;
        uint32_t mode;

        bool operator==(const Parameter&) const = default;
    };

    struct Filter {
        bool IsBlocking() const { return flags & 0x1; }
        bool IsPersistent() const { return flags & 0x400000; }

        uint32_t appId = 0;
        uint32_t id = 0;
        uint32_t option = 0;
        uint32_t hookId = 0;
        uint32_t major = 0;
        uint32_t minor = 0;
        uint32_t processingType = 0;
        uint32_t flags = 0;
        uint32_t timeout = 0;
        uint32_t exclusivePids = 0; ///< a collection id, or 0
        uint32_t inclusivePids = 0;
        Bytes persistentId;
        Bytes schedule;
        std::vector<Parameter> parameters;
        bool saved = false; ///< request 0x3fc came after it
    };

    explicit Applications(Driver& driver);

    /// The ids of the applications that are registered.
    std::vector<uint32_t> Registered() const;
    /// Oldest first.
    std::vector<Filter> Filters() const;
    /// The filters, blocking or not, whose function id and pid lists take an event; oldest first. Parameters and
    /// schedules are kept but never evaluated.
    std::vector<Filter> Matching(uint32_t hookId, uint32_t major, uint32_t minor, uint32_t processId) const;

private:
    struct Application {
        uint32_t firstValue = 0;
        bool registered = true;
    };

    HRESULT Register(Exchange& exchange);
    HRESULT AddFilter(Exchange& exchange);
    /// Serve a command that names a registered application, or a filter by its id or its persistent identifier.
    void OnApplication(uint32_t command, std::function<HRESULT(uint32_t appId, Exchange&)> handler);
    void OnFilter(uint32_t command, std::function<HRESULT(std::vector<Filter>::iterator, Exchange&)> handler);
    void DropFilters(uint32_t appId, bool persistent);
    bool IsRegistered(uint32_t appId) const;

    Driver& m_driver;
    Collections& m_collections;
    mutable std::mutex m_lock;
    std::map<uint32_t, Application> m_applications;
    std::vector<Filter> m_filters;
    uint32_t m_nextFilterId = FirstFilterId;
};

} // namespace sim
