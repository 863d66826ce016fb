#include "sim/host/environment_expander.h"

#include <cstdlib>

namespace sim {

ResultCode OXA_CALL EnvironmentExpander::Expand(const wchar_t* text, oxa::types::wstring_t& expanded) try {
    if (failure.Strikes())
        return result::Unexpected;

    const std::lock_guard guard(m_lock);
    std::wstring done;
    std::wstring_view rest = text;
    for (;;) {
        const size_t open = rest.find(L'%');
        const size_t close = open == rest.npos ? open : rest.find(L'%', open + 1);
        if (close == rest.npos)
            break;
        const wchar_t* value = Find(std::wstring(rest.substr(open + 1, close - open - 1)));
        if (!value)
            return result::NotFound;
        done.append(rest.substr(0, open)).append(value);
        rest.remove_prefix(close + 1);
    }
    expanded.assign(done.append(rest));
    return result::Ok;
} catch (const std::bad_alloc&) {
    return result::OutOfMemory;
}

void EnvironmentExpander::Set(const std::wstring& name, std::wstring value) {
    const std::lock_guard guard(m_lock);
    m_variables[name] = std::move(value);
}

const wchar_t* EnvironmentExpander::Find(const std::wstring& name) const {
    const auto variable = m_variables.find(name);
    return variable != m_variables.end() ? variable->second.c_str() : _wgetenv(name.c_str());
}

} // namespace sim
