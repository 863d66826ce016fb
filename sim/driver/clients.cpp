#include "sim/driver/clients.h"

namespace sim {

Clients::Clients(Driver& driver) {
    driver.On(0x3e9, [this](Exchange& exchange) {
        if (exchange.request.size() != 56)
            return E_INVALIDARG;
        m_applicationPort = &exchange.port;
        return S_OK;
    });
    for (const uint32_t command : {0x66, 0x2}) {
        driver.On(command, [](Exchange& exchange) {
            return exchange.request.size() == 48 ? exchange.Reply(Words({0, 0, 0, AssignedValue})) : E_INVALIDARG;
        });
    }
    driver.Answer(0x401);
}

} // namespace sim
