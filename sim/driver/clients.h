#pragma once

#include "sim/driver/driver.h"

namespace sim {

/// Registration of clients. The driver always has this family.
class Clients {
public:
    /// What a plain client is told that its registration value is.
    static constexpr uint32_t AssignedValue = 0x77;

    explicit Clients(Driver& driver);

    /// The port of the application client that registered last, or null.
    Port* ApplicationPort() const { return m_applicationPort; }

private:
    std::atomic<Port*> m_applicationPort = nullptr;
};

} // namespace sim
