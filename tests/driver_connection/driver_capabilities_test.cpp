#include "support/library_test.h"

#include <zorv/driver_capabilities.h>

namespace {

using namespace zorv;
using sim::Words;

BOOL WINAPI SayWow64(HANDLE, BOOL* wow64) {
    return *wow64 = TRUE;
}

BOOL WINAPI RefuseToSay(HANDLE, BOOL*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

struct Windows {
    const char* name;
    decltype(&IsWow64Process) isWow64Process;
    DWORD minorVersion;
    uint32_t code;
    uint64_t mask;

    friend void PrintTo(const Windows& windows, std::ostream* stream) { *stream << windows.name; }
};

class FeatureMaskTest : public LibraryTest, public testing::WithParamInterface<Windows> {};

TEST_P(FeatureMaskTest, LacksBit8OnlyUnderWow64OnVersion62) {
    const auto lookUp = SIM_REPLACE(library.Module(), GetProcAddress, [](auto original, HMODULE module, LPCSTR name) {
        const auto replacement = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(GetParam().isWow64Process));
        return std::string_view(name) == "IsWow64Process" ? replacement : original(module, name);
    });
    const auto version = SIM_REPLACE(library.Module(), GetVersionExW, [](auto, OSVERSIONINFOW* info) {
        info->dwMajorVersion = 6;
        info->dwMinorVersion = GetParam().minorVersion;
        return TRUE;
    });
    const auto capabilities = host.Create<IDriverCapabilities>(class_id::DriverCapabilities);

    uint64_t mask = ~0ull;
    EXPECT_CODE(capabilities->GetFeatureMask(mask), GetParam().code);
    EXPECT_EQ(mask, GetParam().mask);
    uint32_t value = 0;
    EXPECT_OK(capabilities->GetValue(&value));
    EXPECT_EQ(value, 0x02080000u);
}

INSTANTIATE_TEST_SUITE_P(, FeatureMaskTest,
                         testing::Values(Windows{"NoWow64", nullptr, 2, 0, 0x5b},
                                         Windows{"Wow64On61", SayWow64, 1, 0, 0x5b},
                                         Windows{"Wow64On62", SayWow64, 2, 0, 0x53},
                                         Windows{"NoAnswer", RefuseToSay, 1, 0x80000045, 0x53}),
                         testing::PrintToStringParamName());

using DriverRequestSetTest = LibraryTest;

TEST_F(DriverRequestSetTest, EachSlotSendsItsRequestAndNotFoundIsAnAnswer) {
    const auto set = host.Create<IDriverRequestSet>(class_id::DriverRequestSet);
    for (const uint32_t command : {0x15, 0x16, 0x9, 0x52, 0x53})
        driver.Answer(command);
    driver.Answer(0x44, {}, sim::NotFound);
    driver.ClearRequests();

    bool known = false;
    EXPECT_OK(set->SendValue15(0));
    EXPECT_OK(set->SendValue16(6));
    EXPECT_OK(set->TestValue9(9, &known));
    EXPECT_TRUE(known);
    EXPECT_OK(set->SendFlagged52(-2, 1));
    EXPECT_OK(set->SendFlagged53(3, 2));
    EXPECT_OK(set->TestValue44(5, &known));
    EXPECT_FALSE(known);
    EXPECT_CODE(set->TestValue9(0, &known), 0x80000046);
    EXPECT_CODE(set->TestValue44(5, nullptr), 0x80000046);
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x15, Words({0})), Wire(0x16, Words({6})), Wire(0x9, Words({9})),
                                           Wire(0x52, Words({0xfffffffe, 0xffffffff, 1, 0})),
                                           Wire(0x53, Words({3, 0, 0, 0})), Wire(0x44, Words({5}))}));

    driver.Fail(0x9, E_ACCESSDENIED);
    EXPECT_CODE(set->TestValue9(9, &known), 0x80000045);
    driver.Fail(0x15, E_FAIL);
    EXPECT_CODE(set->SendValue15(1), 0x8000004b);
}

} // namespace
