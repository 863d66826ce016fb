#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"

#include <oxa/system/environment.h>

#include <map>
#include <mutex>

namespace sim {

/// Expands the variables that it was given, and those of the process.
class EnvironmentExpander : public ScopedObject<oxa::IEnvironmentExpander> {
public:
    /// An unknown variable gives `result::NotFound`; the call that `failure` picks gives `result::Unexpected`.
    ResultCode OXA_CALL Expand(const wchar_t* text, oxa::types::wstring_t& expanded) override;

    /// `name` has no percent signs, and its case counts. It hides the process's variable of that name.
    void Set(const std::wstring& name, std::wstring value);

    Countdown failure;

private:
    const wchar_t* Find(const std::wstring& name) const;

    std::mutex m_lock;
    std::map<std::wstring, std::wstring> m_variables;
};

} // namespace sim
