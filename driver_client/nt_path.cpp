#include "driver_client/nt_path.h"

#include "driver_client/request.h"

#include <oxa/util/scope_exit.h>

#include <fltuser.h>
#include <winternl.h>

#include <algorithm>
#include <memory>

using namespace qrt;

namespace {

bool IsDeviceName(std::wstring_view name) noexcept {
    constexpr std::wstring_view Devices[] = {L"LPT", L"AUX", L"PRN", L"COM"};
    const auto upper = [](wchar_t c) -> wchar_t { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };

    if (name.size() == 4 && name.back() >= L'0' && name.back() <= L'9')
        name.remove_suffix(1);
    return std::ranges::any_of(Devices, [&](auto device) { return std::ranges::equal(name, device, {}, upper); });
}

/// The last component of `path` if it is named like a device, else nothing.
std::wstring_view DeviceComponent(std::wstring_view path) noexcept {
    const size_t separator = path.rfind(L'\\');
    if (separator == path.npos || !IsDeviceName(path.substr(separator + 1)))
        return {};
    return path.substr(separator + 1);
}

/// Writes the NT form of `dosPath`, and `suffix` behind it.
HRESULT Convert(const wchar_t* dosPath, std::wstring_view suffix, wchar_t* ntPath, uint32_t* size) noexcept {
    UNICODE_STRING converted = {};
    // The function returns a BOOLEAN, though the toolchain declares a BOOL: the upper bytes are garbage.
    if (!static_cast<BOOLEAN>(RtlDosPathNameToNtPathName_U(dosPath, &converted, nullptr, nullptr)))
        return E_UNEXPECTED;
    const oxa::ScopeExit free([&] { RtlFreeUnicodeString(&converted); });

    const uint32_t capacity = std::exchange(*size, converted.Length + suffix.size() * sizeof(wchar_t));
    if (!ntPath || capacity < *size)
        return InsufficientBuffer;
    std::ranges::copy(suffix, std::copy_n(converted.Buffer, converted.Length / sizeof(wchar_t), ntPath));
    return S_OK;
}

} // namespace

HRESULT QRT_DosPathToNtPath(const wchar_t* dosPath, wchar_t* ntPath, uint32_t* size) noexcept {
    const std::wstring_view path = WideText(dosPath).View();
    if (path.empty() || !size)
        return E_INVALIDARG;
    if (path.starts_with(L"\\Device") || path.starts_with(L"\\??"))
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    return DeviceComponent(path).empty() ? QRT_RtlDosPathToNtPath(dosPath, ntPath, size)
                                         : QRT_DosDevicePathToNtPath(dosPath, ntPath, size);
}

HRESULT QRT_DosDevicePathToNtPath(const wchar_t* dosPath, wchar_t* ntPath, uint32_t* size) noexcept {
    const std::wstring_view path = WideText(dosPath).View();
    const std::wstring_view device = DeviceComponent(path);
    if (device.empty() || !size)
        return E_INVALIDARG;

    const size_t folderLength = path.size() - device.size();
    const std::unique_ptr<wchar_t[]> folder(new (std::nothrow) wchar_t[folderLength + 1]());
    if (!folder)
        return E_OUTOFMEMORY;
    path.copy(folder.get(), folderLength);

    if (ntPath)
        std::memset(ntPath, 0, *size);
    return Convert(folder.get(), device, ntPath, size);
}

HRESULT QRT_RtlDosPathToNtPath(const wchar_t* dosPath, wchar_t* ntPath, uint32_t* size) noexcept {
    if (WideText(dosPath).View().empty() || !size)
        return E_INVALIDARG;
    return Convert(dosPath, {}, ntPath, size);
}

HRESULT QRT_FilterGetDosName(const wchar_t* volumeName, wchar_t* dosName, uint32_t capacity) noexcept {
    return FilterGetDosName(volumeName, dosName, capacity);
}
