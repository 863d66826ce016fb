#include "sim/driver/hooks.h"

namespace sim {
namespace {

constexpr auto NameExists = HRESULT(0x800702ba);

} // namespace

Hooks::Hooks(Driver& driver) {
    driver.On(0x2c7, [this](Exchange& exchange) {
        if (exchange.request.size() != 213 || exchange.U8(16) != 3 || exchange.U8(18) > 18)
            return E_INVALIDARG;
        const std::lock_guard guard(m_lock);
        return m_installed.insert(exchange.U16(19)).second ? S_OK : NameExists;
    });
    driver.On(0x2c8, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        return m_installed.erase(exchange.U32(16)) != 0 ? S_OK : NotFound;
    });
}

std::set<uint32_t> Hooks::Installed() const {
    const std::lock_guard guard(m_lock);
    return m_installed;
}

} // namespace sim
