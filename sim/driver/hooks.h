#pragma once

#include "sim/driver/driver.h"

#include <set>

namespace sim {

/// The handlers for system services. Installing one twice is refused as Windows Vista and later do.
class Hooks {
public:
    explicit Hooks(Driver& driver);

    /// Their function minors.
    std::set<uint32_t> Installed() const;

private:
    mutable std::mutex m_lock;
    std::set<uint32_t> m_installed;
};

} // namespace sim
