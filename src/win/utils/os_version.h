#pragma once

#include <zorv/result.h>

namespace zorv {

struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t servicePackMajor = 0;
};

/// Asks Windows once and keeps the answer, a failure too (`result::Unspecified`, with `version` untouched).
ResultCode GetCachedOsVersion(OsVersion& version) noexcept;

} // namespace zorv
