#include "sim/windows/file_references.h"

#include "sim/bytes.h"

#include <winternl.h>

namespace sim {

FileReferences::FileReferences(HMODULE module, const std::wstring& deviceName) {
    m_createFile = SIM_REPLACE(
        module, CreateFileW,
        [this, volume = L"\\\\?\\GLOBALROOT" + deviceName](auto original, const wchar_t* path, auto... rest) {
            return path == volume ? OpenVolume(original) : original(path, rest...);
        });
    m_ntCreateFile = SIM_REPLACE(
        module, NtCreateFile,
        [this](auto original, HANDLE* file, auto access, OBJECT_ATTRIBUTES* name, auto io, auto size, auto attributes,
               auto share, auto disposition, ULONG options, auto... rest) -> NTSTATUS {
            constexpr auto InvalidHandle = NTSTATUS(0xc0000008);
            constexpr auto InvalidParameter = NTSTATUS(0xc000000d);

            if (!(options & FILE_OPEN_BY_FILE_ID))
                return original(file, access, name, io, size, attributes, share, disposition, options, rest...);
            ++opensById;
            if (name->RootDirectory != m_volume || !IsVolumeOpen())
                return InvalidHandle;
            const auto real = files.find(U64At(Bytes::From(name->ObjectName->Buffer, name->ObjectName->Length), 0));
            if (real == files.end())
                return InvalidParameter;

            // The real file by its name, as the volume would open it by its reference.
            std::wstring path = L"\\??\\" + real->second;
            UNICODE_STRING text = {USHORT(path.size() * sizeof(wchar_t)), USHORT(path.size() * sizeof(wchar_t)),
                                   path.data()};
            OBJECT_ATTRIBUTES byName = *name;
            byName.RootDirectory = nullptr;
            byName.ObjectName = &text;
            const NTSTATUS status = original(file, access, &byName, io, size, attributes, share, disposition,
                                             options & ~FILE_OPEN_BY_FILE_ID, rest...);
            return NT_SUCCESS(status) ? status : InvalidParameter;
        });
}

bool FileReferences::IsVolumeOpen() const {
    return m_pipe && PeekNamedPipe(m_pipe.Get(), nullptr, 0, nullptr, nullptr, nullptr);
}

HANDLE FileReferences::OpenVolume(decltype(CreateFileW)* open) {
    const std::wstring name =
        L"\\\\.\\pipe\\volume-" + std::to_wstring(GetCurrentProcessId()) + L'-' + std::to_wstring(++m_volumeOpenings);
    m_pipe.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr));
    if (m_pipe.Get() == INVALID_HANDLE_VALUE) {
        static_cast<void>(m_pipe.Detach());
        return INVALID_HANDLE_VALUE;
    }
    m_volume = open(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return m_volume;
}

} // namespace sim
