#include "utils/security.h"

#include "utils/errors.h"

#include <oxa/rtl/vector.h>
#include <oxa/util/byte_reader.h>

namespace zorv {
namespace {

constexpr DWORD PrivilegeAccess = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;

LUID LookUpPrivilege(const wchar_t* name) {
    LUID luid;
    if (!LookupPrivilegeValueW(nullptr, name, &luid))
        throw LastError();
    return luid;
}

/// False, with the size that the list needs, when it does not fit.
bool ReadTokenPrivileges(HANDLE token, std::span<uint8_t> buffer, DWORD& needed) {
    if (GetTokenInformation(token, TokenPrivileges, buffer.data(), buffer.size(), &needed))
        return true;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        throw ZorvppException(result::Unspecified);
    return false;
}

bool FindPrivilege(oxa::ByteView privileges, const LUID& wanted, uint32_t* attributes) {
    oxa::ByteReader reader(privileges);
    for (DWORD left = reader.Read<DWORD>().value_or(0); left != 0; --left) {
        const auto entry = reader.Read<LUID_AND_ATTRIBUTES>();
        if (!entry)
            break;
        if (entry->Luid.LowPart == wanted.LowPart && entry->Luid.HighPart == wanted.HighPart) {
            *attributes = entry->Attributes;
            return true;
        }
    }
    return false;
}

} // namespace

oxa::KernelHandle OpenThreadTokenForPrivileges() noexcept {
    HANDLE token = nullptr;
    return oxa::KernelHandle(OpenThreadToken(GetCurrentThread(), PrivilegeAccess, FALSE, &token) ? token : nullptr);
}

oxa::KernelHandle OpenCurrentToken() {
    oxa::KernelHandle token = OpenThreadTokenForPrivileges();
    if (!token && !OpenProcessToken(GetCurrentProcess(), PrivilegeAccess, token.Put()))
        throw LastError();
    return token;
}

bool GetTokenPrivilegeAttributes(const wchar_t* name, HANDLE token, uint32_t* attributes) {
    const LUID wanted = LookUpPrivilege(name);

    // The usual list needs no allocation, so that a hive is unloaded also when memory has run out.
    alignas(TOKEN_PRIVILEGES) uint8_t usual[512];
    DWORD needed = 0;
    if (ReadTokenPrivileges(token, usual, needed))
        return FindPrivilege(usual, wanted, attributes);

    // A list that keeps growing reads as no privileges.
    oxa::types::bytes_t longer(needed);
    return ReadTokenPrivileges(token, longer, needed) && FindPrivilege(longer, wanted, attributes);
}

uint32_t SetTokenPrivilegeAttributes(const wchar_t* name, HANDLE token, uint32_t attributes) {
    TOKEN_PRIVILEGES change = {1, {{LookUpPrivilege(name), attributes}}};
    if (!AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr))
        throw LastError();
    return GetLastError();
}

void DisableTokenPrivilege(HANDLE token, const wchar_t* name) {
    SetTokenPrivilegeAttributes(name, token, 0);
}

} // namespace zorv
