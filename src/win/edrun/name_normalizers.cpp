#include "edrun/name_normalizers.h"

#include "utils/errors.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

namespace zorv::driver_load_filter {
namespace {

constexpr std::wstring_view SystemRootPrefix = L"\\SYSTEMROOT";

oxa::types::wstring_t GetKernelWindowsDirectory(IFileNameMapper& mapper) {
    wchar_t directory[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw Win32Error(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER) << "GetWindowsDirectory failed";

    oxa::types::wstring_t kernelName;
    if (const ResultCode code = mapper.UserFileName2KernelFileName(directory, kernelName); Failed(code))
        throw ZorvppException(code) << "UserFileName2KernelFileName failed for " << directory;
    if (kernelName.empty()) {
        throw ZorvppException(result::Unspecified)
            << "UserFileName2KernelFileName(path) returned empty string, path = " << directory;
    }
    return kernelName;
}

/// A neighbour such as "Windows.old" begins like the directory too, and is not inside it.
bool IsInside(std::wstring_view path, std::wstring_view directory) {
    return boost::istarts_with(path, directory) && (path.size() == directory.size() || path[directory.size()] == L'\\');
}

} // namespace

/// Windows resolves "." and ".." and drops a trailing dot or space, so no file that the driver sees has such a name,
/// and a prefix test would let ".." lead out of the directory. Where Windows forms a name from a path, a forward slash
/// separates as a backslash does.
bool HasComponentWindowsChanges(std::wstring_view path) noexcept {
    for (size_t index = 0; index < path.size(); ++index) {
        const bool endsComponent = index + 1 == path.size() || path[index + 1] == L'\\' || path[index + 1] == L'/';
        if (endsComponent && (path[index] == L'.' || path[index] == L' '))
            return true;
    }
    return false;
}

void CheckPathUnderSystemDirectory(IFileNameMapper& mapper, std::wstring& path) {
    boost::to_upper(path);
    if (HasComponentWindowsChanges(path)) {
        throw ZorvppException(result::InvalidArgument)
            << "Path has a component that ends in a dot or a space. Path: " << path;
    }
    if (path.starts_with(SystemRootPrefix))
        return;

    const oxa::types::wstring_t kernelDirectory = GetKernelWindowsDirectory(mapper);
    std::wstring_view directory = kernelDirectory;
    if (directory.ends_with(L'\\'))
        directory.remove_suffix(1);

    if (!IsInside(path, directory)) {
        throw ZorvppException(result::InvalidArgument)
            << "Path is not under system directory. System directory: " << kernelDirectory << ", Path: " << path;
    }
    path.replace(0, directory.size(), SystemRootPrefix);
}

void NormalizeServiceName(const std::locale& locale, std::wstring& name) {
    boost::to_upper(name, locale);
}

} // namespace zorv::driver_load_filter
