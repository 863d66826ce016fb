#pragma once

// The privileges of a token. A Windows call that fails is thrown as `ZorvppException`.

#include <oxa/system/handle.h>

#include <cstdint>

namespace zorv {

/// Empty when the thread is not impersonating.
oxa::KernelHandle OpenThreadTokenForPrivileges() noexcept;

/// The thread's token, or else the process's.
oxa::KernelHandle OpenCurrentToken();

/// False when the token does not hold the privilege.
bool GetTokenPrivilegeAttributes(const wchar_t* name, HANDLE token, uint32_t* attributes);

/// Returns 0, or ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege.
uint32_t SetTokenPrivilegeAttributes(const wchar_t* name, HANDLE token, uint32_t attributes);

void DisableTokenPrivilege(HANDLE token, const wchar_t* name);

} // namespace zorv
