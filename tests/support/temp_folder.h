#pragma once

#include <string>

/// An empty folder on the system drive, removed with all that it holds at the end of its scope.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    /// Without a trailing backslash.
    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(std::wstring_view name) const { return (m_path + L'\\').append(name); }

    /// Returns the file's path.
    std::wstring Write(std::wstring_view name, std::string_view content = {}) const;

private:
    std::wstring m_path;
};
