#pragma once

#include "sim/driver/driver.h"

namespace sim {

/// The whitelisting mode, 0 at first. It takes any value, and has no effect on events.
class Whitelist {
public:
    explicit Whitelist(Driver& driver);

    uint32_t Mode() const { return m_mode; }

private:
    std::atomic<uint32_t> m_mode = 0;
};

} // namespace sim
