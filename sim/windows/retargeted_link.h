#pragma once

#include "sim/windows/import_replacement.h"

#include <string>
#include <vector>

namespace sim {

/// A folder that somebody has turned into a junction to another folder since the module looked at it, as Wine makes no
/// links. A name that passes through the folder reaches the other folder instead, in opens (`CreateFileW`,
/// `NtCreateFile` of a full name) and renames (`MoveFileW`, `MoveFileExW`, `NtSetInformationFile` to a full name), and
/// what is opened there is named as what it is. The folder itself, opened without following its link, is still the
/// folder. Names may be drive paths, with `\\?\` or `\??\`, or kernel names; for a module with `KernelNames`.
class RetargetedLink {
public:
    /// Both are full drive paths.
    RetargetedLink(HMODULE module, const std::wstring& folder, const std::wstring& target);

    /// `name` as the link leads it; `last` says whether a name that ends at the folder is followed. A rename is not.
    std::wstring Follow(std::wstring_view name, bool last = true) const;

private:
    /// The folder and its target, in each form of name.
    std::vector<std::pair<std::wstring, std::wstring>> m_forms;
    std::vector<ScopedImport> m_imports;
};

} // namespace sim
