#include "utils/current_user_sid.h"

#include "utils/errors.h"

#include <oxa/rtl/vector.h>
#include <oxa/system/handle.h>
#include <oxa/util/byte_reader.h>

#include <sddl.h>

namespace zorv {
namespace {

oxa::KernelHandle OpenUserToken() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, FALSE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) {
        const ResultCode code = oxa::Win32FailureToResult(GetLastError());
        throw ZorvppException(code) << "OpenProcessToken failed both for CurrentThread and CurrentProcess";
    }
    return oxa::KernelHandle(token);
}

/// A TOKEN_USER, followed by the SID that it points to.
oxa::types::bytes_t ReadTokenUser(HANDLE token) {
    oxa::types::bytes_t user;
    DWORD size = sizeof(TOKEN_USER);
    const auto read = [&] {
        user.resize(size);
        return GetTokenInformation(token, TokenUser, user.data(), user.size(), &size);
    };
    if (!read() && (GetLastError() != ERROR_INSUFFICIENT_BUFFER || !read()))
        throw LastError() << "GetTokenInformation failed twice. ";
    return user;
}

} // namespace

oxa::types::wstring_t GetCurrentUserSidString() {
    const oxa::types::bytes_t user = ReadTokenUser(OpenUserToken().Get());
    oxa::LocalMemory<wchar_t*> text;
    // Windows refuses the null SID of an answer that is too short.
    if (!ConvertSidToStringSidW(oxa::ReadAt<TOKEN_USER>(user).value_or(TOKEN_USER()).User.Sid, text.Put()))
        throw LastError() << "ConvertSidToStringSid failed. ";
    return text.Get();
}

} // namespace zorv
