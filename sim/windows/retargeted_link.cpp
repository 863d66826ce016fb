#include "sim/windows/retargeted_link.h"

#include "sim/bytes.h"
#include "sim/windows/kernel_names.h"

#include <winternl.h>

namespace sim {
namespace {

bool StartsWith(std::wstring_view text, std::wstring_view start) {
    return text.size() >= start.size() && _wcsnicmp(text.data(), start.data(), start.size()) == 0;
}

} // namespace

RetargetedLink::RetargetedLink(HMODULE module, const std::wstring& folder, const std::wstring& target)
    : m_forms{{folder, target},
              {L"\\\\?\\" + folder, L"\\\\?\\" + target},
              {L"\\??\\" + folder, L"\\??\\" + target},
              {KernelNameOf(folder), KernelNameOf(target)}} {
    m_imports.push_back(
        SIM_REPLACE(module, CreateFileW,
                    [this](auto original, const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                           DWORD disposition, DWORD flags, HANDLE model) {
                        const std::wstring name = Follow(path, !(flags & FILE_FLAG_OPEN_REPARSE_POINT));
                        return original(name.c_str(), access, share, security, disposition, flags, model);
                    }));
    m_imports.push_back(SIM_REPLACE(
        module, NtCreateFile,
        [this](auto original, HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* object, auto... rest) -> NTSTATUS {
            const ULONG options = std::get<5>(std::tuple(rest...));
            if (object->RootDirectory || !object->ObjectName)
                return original(file, access, object, rest...);
            std::wstring name = Follow({object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t)},
                                       !(options & FILE_OPEN_REPARSE_POINT));
            UNICODE_STRING text = {USHORT(name.size() * 2), USHORT(name.size() * 2), name.data()};
            OBJECT_ATTRIBUTES followed = *object;
            followed.ObjectName = &text;
            return original(file, access, &followed, rest...);
        }));
    m_imports.push_back(SIM_REPLACE(module, MoveFileW, [this](auto original, const wchar_t* from, const wchar_t* to) {
        return original(Follow(from, false).c_str(), Follow(to, false).c_str());
    }));
    m_imports.push_back(
        SIM_REPLACE(module, MoveFileExW, [this](auto original, const wchar_t* from, const wchar_t* to, DWORD flags) {
            return original(Follow(from, false).c_str(), to ? Follow(to, false).c_str() : nullptr, flags);
        }));
    m_imports.push_back(SIM_REPLACE(
        module, NtSetInformationFile,
        [this](auto original, HANDLE file, IO_STATUS_BLOCK* io, void* record, ULONG size, FILE_INFORMATION_CLASS kind) {
            const Bytes given = Bytes::From(record, size);
            if (kind != FileRenameInformation || U32At(given, 4) != 0)
                return original(file, io, record, size, kind);
            const std::wstring name = Follow(TextAt(given, 12, U32At(given, 8)), false);
            Bytes followed = Bytes(BytesAt(given, 0, 8)).U32(name.size() * sizeof(wchar_t)).Text(name).U32(0);
            return original(file, io, followed.data(), followed.size(), kind);
        }));
}

std::wstring RetargetedLink::Follow(std::wstring_view name, bool last) const {
    for (const auto& [folder, target] : m_forms) {
        if (!StartsWith(name, folder))
            continue;
        const std::wstring_view rest = name.substr(folder.size());
        if ((rest.empty() && last) || rest.starts_with(L'\\'))
            return target + std::wstring(rest);
    }
    return std::wstring(name);
}

} // namespace sim
