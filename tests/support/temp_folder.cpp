#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <oxa/system/handle.h>

namespace {

std::wstring Unlimited(const std::wstring& path) {
    return L"\\\\?\\" + path;
}

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    if (const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry); search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                RemoveTree(path + L'\\' + name);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(path.c_str()))
        RemoveDirectoryW(path.c_str());
}

} // namespace

TempFolder::TempFolder() {
    wchar_t parent[MAX_PATH];
    GetTempPathW(MAX_PATH, parent);
    for (uint32_t number = GetCurrentProcessId();; ++number) {
        m_path = parent + (L"zorvpp" + std::to_wstring(number));
        if (CreateDirectoryW(m_path.c_str(), nullptr))
            return;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("no temporary folder");
    }
}

TempFolder::~TempFolder() {
    RemoveTree(Unlimited(m_path));
}

std::wstring TempFolder::Write(std::wstring_view name, std::string_view content) const {
    const std::wstring path = *this / name;
    const oxa::FileHandle file(
        CreateFileW(Unlimited(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file.Get(), content.data(), content.size(), &written, nullptr)) << path;
    return path;
}
