#include "utils/path.h"

#include <gtest/gtest.h>

namespace {

using oxa::types::wstring_t;

TEST(PathTest, NormalizePath) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {LR"(C:/dir/./sub/../file.txt)", LR"(C:\dir\file.txt)"},
        {LR"(/a//b/)", LR"(\a\b)"},
        {LR"(a\b\..\..\c)", L"c"},
        {LR"(..\..\x)", LR"(..\..\x)"},
        {LR"(a\..\..)", L".."},
        {LR"(C:\..)", LR"(C:\..)"},
        {LR"(C:\a\..)", LR"(C:\)"},
        {LR"(\\server)", LR"(\\server)"},
        {LR"(//srv/sh/a/../b)", LR"(\\srv\sh\b)"},
        {LR"(\/srv\sh\b)", LR"(\\srv\sh\b)"},
        {LR"(\\server\share\a\..\b)", LR"(\\server\share\b)"},
        {LR"(\\srv\sh\..\y)", LR"(\\srv\sh\..\y)"},
        {LR"(\\srv\sh/x\a\..\y)", LR"(\\srv\sh/x\y)"},
        {LR"(\\?\C:\a\.\b)", LR"(\\?\C:\a\b)"},
        {LR"(\\?\UNC)", LR"(\\?\UNC)"},
        {LR"(\\?\UNC\srv\sh\x\..\..\y)", LR"(\\?\UNC\srv\sh\..\y)"},
        {LR"(\\?\GLOBALROOT\Device\X\..\Y)", LR"(\\?\GLOBALROOT\Device\Y)"},
    };
    for (const auto& [given, expected] : cases) {
        wstring_t path(given);
        EXPECT_STREQ(zorv::NormalizePath(path).c_str(), expected);
    }
}

TEST(PathTest, SplitPathAndAppendBackslash) {
    wstring_t name;
    EXPECT_STREQ(zorv::SplitPath(L"a/b", name).c_str(), L"");
    EXPECT_STREQ(name.c_str(), L"a/b");
    EXPECT_STREQ(zorv::SplitPath(LR"(C:\dir\)", name).c_str(), LR"(C:\dir)");
    EXPECT_STREQ(name.c_str(), L"");

    EXPECT_STREQ(zorv::AppendBackslash(name).c_str(), L"\\");
    EXPECT_STREQ(zorv::AppendBackslash(name.assign(L"dir/")).c_str(), L"dir/");
}

} // namespace
