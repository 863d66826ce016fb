#pragma once

#include <oxa/rtl/object.h>
#include <oxa/rtl/string.h>

namespace oxa {

/// A service of the host. It knows the host's own variables, such as "%Data%", as well as the system's.
struct IEnvironmentExpander : IObject {
    static constexpr InterfaceId Id = 0x6dd4bcbb;
    /// Gives `text` with each "%name%" replaced by its value.
    virtual ResultCode OXA_CALL Expand(const wchar_t* text, types::wstring_t& expanded) = 0;
};

} // namespace oxa
