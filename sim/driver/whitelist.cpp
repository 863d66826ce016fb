#include "sim/driver/whitelist.h"

namespace sim {

Whitelist::Whitelist(Driver& driver) {
    driver.On(0x7d0, [this](Exchange& exchange) {
        m_mode = exchange.U32(16);
        return S_OK;
    });
    driver.On(0x7d1, [this](Exchange& exchange) { return exchange.Reply(Words({Mode()})); });
}

} // namespace sim
