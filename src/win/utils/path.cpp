#include "utils/path.h"

#include <algorithm>
#include <vector>

namespace zorv {
namespace {

using oxa::types::wstring_t;

constexpr size_t DriveRootLength = 3;

bool StartsWithDriveRoot(std::wstring_view path) noexcept {
    return path.size() >= DriveRootLength && path[1] == L':' && IsPathSeparator(path[2]);
}

size_t BackslashOrEnd(std::wstring_view path, size_t from) noexcept {
    return std::min(path.find(L'\\', from), path.size());
}

size_t SkipServerAndShare(std::wstring_view path, size_t server) noexcept {
    return BackslashOrEnd(path, BackslashOrEnd(path, server) + 1);
}

/// Returns the length of the root, the separator behind it included.
size_t NormalizeRoot(wstring_t& path) noexcept {
    // To Windows //server/share is a share too. With one separator dropped it would be a folder of the current drive.
    if (IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && !path.view().starts_with(L"\\\\"))
        std::ranges::replace(path, L'/', L'\\');
    if (path.view().starts_with(L"\\\\")) {
        const size_t length = SkipPathRoot(path);
        return IsPathSeparator(path[length]) ? length + 1 : length;
    }
    // "C:a" is relative to the drive's current folder: the drive stays, and a ".." never takes it away.
    if (IsDriveRelative(path))
        return DriveRelativeRootLength;
    const size_t length = StartsWithDriveRoot(path) ? DriveRootLength : IsPathSeparator(path[0]) ? 1 : 0;
    if (length != 0)
        path[length - 1] = L'\\';
    return length;
}

wstring_t CollapseDotComponents(std::wstring_view tail) {
    std::vector<std::wstring_view> kept;
    while (!tail.empty()) {
        const std::wstring_view component(tail.begin(), std::ranges::find_if(tail, IsPathSeparator));
        tail.remove_prefix(std::min(component.size() + 1, tail.size()));
        if (component == L".." && !kept.empty() && kept.back() != L"..")
            kept.pop_back();
        else if (!component.empty() && component != L".")
            kept.push_back(component);
    }

    wstring_t joined;
    for (const std::wstring_view component : kept)
        joined.append(joined.empty() ? L"" : L"\\").append(component);
    return joined;
}

} // namespace

bool IsDriveRelative(std::wstring_view path) noexcept {
    return path.size() >= DriveRelativeRootLength && path[1] == L':' && !StartsWithDriveRoot(path);
}

wstring_t SplitPath(std::wstring_view path, wstring_t& name) {
    const size_t backslash = path.rfind(L'\\');
    const bool found = backslash != path.npos;
    wstring_t directory(path.substr(0, found ? backslash : 0));
    name.assign(path.substr(found ? backslash + 1 : 0));
    return directory;
}

wstring_t& AppendBackslash(wstring_t& path) {
    if (path.empty() || !IsPathSeparator(path.view().back()))
        path.push_back(L'\\');
    return path;
}

size_t SkipPathRoot(std::wstring_view path) noexcept {
    constexpr std::wstring_view Unc = L"UNC";

    if (!path.starts_with(LongPathPrefix))
        return SkipServerAndShare(path, 2);

    const size_t start = LongPathPrefix.size();
    if (path.substr(start).starts_with(Unc)) {
        const size_t end = start + Unc.size();
        return path.substr(end).starts_with(L'\\') ? SkipServerAndShare(path, end + 1) : end;
    }
    return StartsWithDriveRoot(path.substr(start)) ? start + DriveRootLength : BackslashOrEnd(path, start);
}

wstring_t& NormalizePath(wstring_t& path) {
    const size_t root = NormalizeRoot(path);
    return path.replace(root, wstring_t::npos, CollapseDotComponents(path.view().substr(root)));
}

} // namespace zorv
