#pragma once

#include "sim/driver/driver.h"

namespace sim {

/// Sets of numbers and of strings, which keep the order in which their elements came.
class Collections {
public:
    /// Ids count up from here.
    static constexpr uint32_t FirstId = 0x301;

    explicit Collections(Driver& driver);

    /// Also for a collection that was released, to which a filter may still refer.
    bool Contains(uint32_t id, uint32_t number) const;
    /// Creations and openings that have not been released.
    uint32_t OpenCount() const;

private:
    struct Collection {
        uint32_t appId = 0;
        uint32_t type = 0;
        Bytes persistentId = {}; ///< empty when it has none
        uint32_t openCount = 1;
        std::vector<Bytes> elements = {};
    };

    HRESULT Create(Exchange& exchange);
    HRESULT Open(Exchange& exchange);
    HRESULT DeletePersistent(Exchange& exchange);
    /// Serves a command that names an open collection.
    void OnCollection(uint32_t command, std::function<HRESULT(Collection&, Exchange&)> handler);
    void OnLists(bool strings, uint32_t set, uint32_t modify, uint32_t get);
    std::optional<uint32_t> FindPersistent(uint32_t appId, ByteView persistentId) const;

    Driver& m_driver;
    mutable std::mutex m_lock;
    std::map<uint32_t, Collection> m_collections;
};

} // namespace sim
