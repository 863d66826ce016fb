#include "sim/windows/file_references.h"

#include "sim/bytes.h"

#include <winternl.h>

namespace sim {

FileReferences::FileReferences(HMODULE module, const std::wstring& deviceName) {
    m_createFile = SIM_REPLACE(
        module, CreateFileW,
        [this, volume = L"\\\\?\\GLOBALROOT" + deviceName](auto original, const wchar_t* path, auto... rest) {
            return path == volume ? OpenVolume() : original(path, rest...);
        });
    m_ntCreateFile = SIM_REPLACE(
        module, NtCreateFile,
        [this](auto original, HANDLE* file, auto access, OBJECT_ATTRIBUTES* name, auto io, auto size, auto attributes,
               auto share, auto disposition, ULONG options, auto... rest) -> NTSTATUS {
            if (!(options & FILE_OPEN_BY_FILE_ID))
                return original(file, access, name, io, size, attributes, share, disposition, options, rest...);
            const Bytes reference = Bytes::From(name->ObjectName->Buffer, name->ObjectName->Length);
            return OpenById(name->RootDirectory, U64At(reference, 0), file);
        });
}

bool FileReferences::IsVolumeOpen() const {
    return m_pipe && PeekNamedPipe(m_pipe.Get(), nullptr, 0, nullptr, nullptr, nullptr);
}

HANDLE FileReferences::OpenVolume() {
    return CreatePipe(m_pipe.Put(), &m_volume, nullptr, 0) ? m_volume : INVALID_HANDLE_VALUE;
}

LONG FileReferences::OpenById(HANDLE volume, uint64_t reference, HANDLE* file) {
    constexpr auto InvalidHandle = NTSTATUS(0xc0000008);
    constexpr auto InvalidParameter = NTSTATUS(0xc000000d);

    ++opensById;
    if (volume != m_volume || !IsVolumeOpen())
        return InvalidHandle;
    if (!files.contains(reference))
        return InvalidParameter;
    *file = CreateFileW(files[reference].c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return *file != INVALID_HANDLE_VALUE ? 0 : InvalidParameter;
}

} // namespace sim
