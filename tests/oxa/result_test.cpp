#include "support/results.h"

#include <oxa/rtl/result_text.h>

namespace {

using namespace oxa;

TEST(ResultTest, OnlyTheWin32FacilityOfAnHResultIsMapped) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1, 0},
        {0x80070005, 0x80000045},
        {0x8007007a, 0x80000044},
        {0x80070543, 0x80010110},
        {0x80070004, 0x80010100},
        {0x80004005, 0x8000004b},
        {0x88070002, 0x8000004b},
        {0x80070000, 0x80000040}, // a failure stays one, though it carries no error
    };
    for (const auto& [hr, code] : cases)
        EXPECT_CODE(HResultToResult(hr), code) << std::hex << hr;
}

TEST(ResultTest, TheFacilityChoosesTheTableOfTexts) {
    const std::pair<uint32_t, const wchar_t*> cases[] = {
        {1, L"False"},
        {0x80000221, L"Operation timeout"},
        {0x80000072, L"Unknown result code"},
        {0x80010109, L"Invalid path name"},
        {0x80010110, L"Unknown platform result code"},
        {0x00010005, L"Unknown platform result code"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(GetResultCodeText(code).c_str(), text);
}

} // namespace
