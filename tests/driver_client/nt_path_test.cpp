#include "support/results.h"

#include "driver_client/nt_path.h"
#include "sim/windows/guard_page.h"

namespace {

TEST(NtPathTest, APathFillsAnExactBufferAndASmallerOneLearnsTheWholeSize) {
    const std::pair<const wchar_t*, std::wstring_view> cases[] = {
        {L"C:\\dir\\..\\file.txt", L"\\??\\C:\\file.txt"}, {L"\\\\server\\share\\a", L"\\??\\UNC\\server\\share\\a"},
        {L"C:\\dir\\com1", L"\\??\\C:\\dir\\com1"},        {L"C:\\aUx", L"\\??\\C:\\aUx"},
        {L"C:\\dir\\PRN", L"\\??\\C:\\dir\\PRN"},          {L"C:\\dir\\lpt9", L"\\??\\C:\\dir\\lpt9"},
        {L"C:\\dir\\comx", L"\\??\\C:\\dir\\comx"},        {L"C:\\nul", L"\\??\\nul"},
    };
    for (const auto& [dos, nt] : cases) {
        const sim::GuardedBytes buffer(sim::Bytes(nt.size() * 2));
        auto* const path = reinterpret_cast<wchar_t*>(buffer.Data());
        uint32_t size = buffer.Size() - 1;
        EXPECT_CODE(QRT_DosPathToNtPath(dos, path, &size), 0x8007007a);
        ASSERT_EQ(size, buffer.Size()) << dos;
        EXPECT_OK(QRT_DosPathToNtPath(dos, path, &size));
        EXPECT_EQ(std::wstring_view(path, size / 2), nt);
    }
}

TEST(NtPathTest, NtPathsAndEmptyOnesAreRefused) {
    wchar_t path[64];
    uint32_t size = sizeof path;
    EXPECT_CODE(QRT_DosPathToNtPath(L"\\??\\C:\\a", path, &size), 0x8007007b);
    EXPECT_CODE(QRT_DosPathToNtPath(L"\\Device\\HarddiskVolume1", path, &size), 0x8007007b);
    EXPECT_CODE(QRT_DosPathToNtPath(L"", path, &size), 0x80070057);
    EXPECT_CODE(QRT_DosPathToNtPath(nullptr, path, &size), 0x80070057);
    EXPECT_CODE(QRT_DosPathToNtPath(L" ", path, &size), 0x8000ffff);
    EXPECT_CODE(QRT_DosDevicePathToNtPath(L"C:\\con", path, &size), 0x80070057);
}

} // namespace
