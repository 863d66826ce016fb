#pragma once

#include "sim/driver/driver.h"

#include <set>

namespace sim {

/// Locks on kernel names. A name that is locked already is refused with a sharing violation, and the unlocking of one
/// that is not with `NotFound`. Files are not kept from anybody.
class FileLocks {
public:
    explicit FileLocks(Driver& driver);

    std::set<std::wstring> Locked() const;

private:
    mutable std::mutex m_lock;
    std::set<std::wstring> m_locked;
};

} // namespace sim
