#include "sim/windows/file_compression.h"

#include "sim/misuse.h"

#include <winioctl.h>

namespace sim {

FileCompression::FileCompression(HMODULE module) {
    m_import = SIM_REPLACE(module, DeviceIoControl,
                           [this](auto original, HANDLE file, DWORD code, void* in, DWORD inSize, void* out,
                                  DWORD outSize, DWORD* returned, OVERLAPPED* overlapped) -> BOOL {
                               if (code == FSCTL_GET_COMPRESSION && outSize == sizeof(uint16_t))
                                   *static_cast<uint16_t*>(out) = Of(file);
                               else if (code == FSCTL_SET_COMPRESSION && inSize == sizeof(uint16_t))
                                   Of(file) = *static_cast<uint16_t*>(in);
                               else
                                   return original(file, code, in, inSize, out, outSize, returned, overlapped);
                               *returned = outSize;
                               return TRUE;
                           });
}

uint16_t& FileCompression::Of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        Misuse("compression was asked of a handle that is no file");
    return m_formats[uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow];
}

} // namespace sim
