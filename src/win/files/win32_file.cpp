#include "files/win32_file.h"

#include "files/file_helpers.h"
#include "utils/errors.h"
#include "utils/os_version.h"
#include "utils/security.h"

#include <aclapi.h>

#include <span>

namespace zorv {
namespace {

struct Translation {
    uint32_t framework;
    DWORD win32;
};

constexpr Translation AccessBits[] = {
    {oxa::io_access::Read, FILE_GENERIC_READ},
    {oxa::io_access::Write, FILE_GENERIC_WRITE},
    {oxa::io_access::Execute, FILE_GENERIC_EXECUTE},
    {oxa::io_access::Delete, DELETE},
    {oxa::io_access::WriteAttributes, FILE_WRITE_ATTRIBUTES},
};

constexpr Translation ShareBits[] = {
    {oxa::io_share::Read, FILE_SHARE_READ},
    {oxa::io_share::Write, FILE_SHARE_WRITE},
    {oxa::io_share::Delete, FILE_SHARE_DELETE},
};

constexpr Translation AttributeBits[] = {
    {oxa::io_attribute::Normal, FILE_ATTRIBUTE_NORMAL},   {oxa::io_attribute::ReadOnly, FILE_ATTRIBUTE_READONLY},
    {oxa::io_attribute::Archive, FILE_ATTRIBUTE_ARCHIVE}, {oxa::io_attribute::Hidden, FILE_ATTRIBUTE_HIDDEN},
    {oxa::io_attribute::System, FILE_ATTRIBUTE_SYSTEM},
};

constexpr Translation Dispositions[] = {
    {oxa::io_disposition::CreateAlways, CREATE_ALWAYS},
    {oxa::io_disposition::CreateNew, CREATE_NEW},
    {oxa::io_disposition::OpenAlways, OPEN_ALWAYS},
    {oxa::io_disposition::OpenExisting, OPEN_EXISTING},
    {oxa::io_disposition::TruncateExisting, TRUNCATE_EXISTING},
};

/// What `CreateFileW` asks of the file system for each of its dispositions.
constexpr Translation NativeDispositions[] = {
    {CREATE_ALWAYS, FILE_OVERWRITE_IF}, {CREATE_NEW, FILE_CREATE},           {OPEN_ALWAYS, FILE_OPEN_IF},
    {OPEN_EXISTING, FILE_OPEN},         {TRUNCATE_EXISTING, FILE_OVERWRITE},
};

DWORD TranslateBits(uint32_t word, std::span<const Translation> table) noexcept {
    DWORD translated = 0;
    for (const Translation& row : table)
        translated |= word & row.framework ? row.win32 : 0;
    return translated;
}

/// Gives a thread that has no token a copy of the process's for a scope. Privileges that were enabled in the process's
/// own could be disabled by another thread, whose open has ended, before this one's has begun.
class [[nodiscard]] ScopedThreadToken {
public:
    ScopedThreadToken() noexcept {
        // After any other error the thread may be impersonating somebody, and has to go on doing so.
        const bool hasNone = !OpenThreadTokenForPrivileges() && GetLastError() == ERROR_NO_TOKEN;
        m_madeHere = hasNone && ImpersonateSelf(SecurityImpersonation);
    }
    ScopedThreadToken(const ScopedThreadToken&) = delete;
    ScopedThreadToken& operator=(const ScopedThreadToken&) = delete;

    ~ScopedThreadToken() {
        if (m_madeHere)
            RevertToSelf();
    }

private:
    bool m_madeHere = false;
};

/// Enables a privilege for a scope. One that was not plainly disabled is left alone.
class [[nodiscard]] ScopedPrivilege {
public:
    ScopedPrivilege(HANDLE token, const wchar_t* name, const char* whenMissing) : m_token(token), m_name(name) {
        uint32_t attributes = 0;
        if (!GetTokenPrivilegeAttributes(name, token, &attributes))
            throw ZorvppException(result::Unspecified) << whenMissing;
        m_enabledHere = attributes == 0;
        if (m_enabledHere)
            SetTokenPrivilegeAttributes(name, token, SE_PRIVILEGE_ENABLED);
    }
    ScopedPrivilege(const ScopedPrivilege&) = delete;
    ScopedPrivilege& operator=(const ScopedPrivilege&) = delete;

    ~ScopedPrivilege() {
        // A failure here must not hide the outcome of the open, which may have created a file.
        if (m_enabledHere)
            Boundary(nullptr, [&] { DisableTokenPrivilege(m_token, m_name); });
    }

private:
    HANDLE m_token;
    const wchar_t* m_name;
    bool m_enabledHere = false;
};

} // namespace

DWORD MapIoAccessToWin32(uint32_t access) noexcept {
    return TranslateBits(access, AccessBits);
}

DWORD MapIoShareToWin32(uint32_t share) noexcept {
    return TranslateBits(share, ShareBits);
}

DWORD MapIoAttributesToWin32(uint32_t flags) noexcept {
    return TranslateBits(flags, AttributeBits);
}

DWORD MapIoDispositionToWin32(uint32_t disposition) noexcept {
    const auto* row = std::ranges::find(Dispositions, disposition, &Translation::framework);
    return row != std::end(Dispositions) ? row->win32 : OPEN_EXISTING;
}

NativeFileHandle CreateWithAccessSystemSecurity(HANDLE folder, std::wstring_view name, uint32_t access, uint32_t share,
                                                SECURITY_ATTRIBUTES* security, uint32_t disposition, uint32_t flags) {
    const ScopedThreadToken ownToken;
    const oxa::KernelHandle token = OpenCurrentToken();
    const ScopedPrivilege audit(token.Get(), SE_SECURITY_NAME, "Token must has SE_SECURITY_NAME privilege");
    const ScopedPrivilege restore(token.Get(), SE_RESTORE_NAME, "Token must has SE_RESTORE_NAME privilege");

    // As CreateFileW: synchronous, for a file and not a folder, and always able to read the attributes.
    const DWORD win32Disposition = MapIoDispositionToWin32(disposition);
    const ULONG nativeDisposition =
        std::ranges::find(NativeDispositions, win32Disposition, &Translation::framework)->win32;
    const ACCESS_MASK desired =
        MapIoAccessToWin32(access) | ACCESS_SYSTEM_SECURITY | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
    HANDLE handle = nullptr;
    const NTSTATUS status = CreateFileInFolder(
        handle, folder, name, desired, MapIoShareToWin32(share), nativeDisposition,
        FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, MapIoAttributesToWin32(flags), security);
    if (!NT_SUCCESS(status)) {
        const ResultCode code = oxa::Win32FailureToResult(RtlNtStatusToDosError(status));
        throw ZorvppException(code) << "CreateWithAccessSystemSecurity failed for file name = " << name;
    }
    // Owned before the holder is allocated, which may fail.
    oxa::FileHandle file(handle);
    return std::make_shared<const oxa::FileHandle>(std::move(file));
}

SECURITY_INFORMATION FileSecurityInformationMask() {
    constexpr SECURITY_INFORMATION Classic =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;
    constexpr SECURITY_INFORMATION Labelled = Classic | LABEL_SECURITY_INFORMATION;

    OsVersion version;
    ThrowIfError(GetCachedOsVersion(version));
    if (version.major < 6)
        return Classic;
    return version.minor < 2 ? Labelled : Labelled | ATTRIBUTE_SECURITY_INFORMATION | SCOPE_SECURITY_INFORMATION;
}

oxa::LocalMemory<PSECURITY_DESCRIPTOR> GetFileSecurityDescriptor(HANDLE file) {
    oxa::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, FileSecurityInformationMask(), nullptr, nullptr, nullptr,
                                        nullptr, descriptor.Put());
    if (error != ERROR_SUCCESS)
        throw ZorvppException(result::Unspecified) << "GetSecurityInfo failed with code = " << error;
    return descriptor;
}

} // namespace zorv
