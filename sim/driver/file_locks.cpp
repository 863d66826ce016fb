#include "sim/driver/file_locks.h"

namespace sim {
namespace {

std::wstring NameOf(const Exchange& exchange) {
    return TextAt(exchange.request, 16, exchange.request.size() - 16);
}

} // namespace

FileLocks::FileLocks(Driver& driver) {
    driver.On(0x643, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        return m_locked.insert(NameOf(exchange)).second ? S_OK : HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    });
    driver.On(0x644, [this](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        return m_locked.erase(NameOf(exchange)) != 0 ? S_OK : NotFound;
    });
}

std::set<std::wstring> FileLocks::Locked() const {
    const std::lock_guard guard(m_lock);
    return m_locked;
}

} // namespace sim
