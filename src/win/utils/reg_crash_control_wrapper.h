#pragma once

#include <oxa/system/handle.h>

namespace zorv {

/// The registry key that says what Windows does when it stops. Both calls throw `ZorvppException`.
class CrashControlKey {
public:
    CrashControlKey();

    /// The setting outlasts the process.
    void EnableCrashDump();

private:
    oxa::RegistryKey m_key;
};

} // namespace zorv
