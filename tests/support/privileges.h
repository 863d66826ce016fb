#pragma once

#include "support/results.h"

#include <oxa/system/handle.h>

/// The privileges of the process's token with their attributes, for comparing before and after.
inline sim::Bytes Privileges() {
    oxa::KernelHandle token;
    sim::Bytes privileges(1024);
    DWORD size = 0;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()));
    EXPECT_TRUE(GetTokenInformation(token.Get(), TokenPrivileges, privileges.data(), privileges.size(), &size));
    return privileges;
}
