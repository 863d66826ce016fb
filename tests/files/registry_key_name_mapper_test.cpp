/*
 * Checks the translation of registry key names between the kernel's form and the user's form, in
 * both directions and with the root split off. The fixture fixes the current user's SID, so the
 * expected names do not depend on the account that runs the tests.
 */
#include "support/library_test.h"

#include <zorv/name_mapper.h>

#include <sddl.h>

namespace {

using namespace zorv;

class RegistryKeyNameMapperTest : public LibraryTest {
protected:
    // Declared before `mapper`, so the substitute SID is in force from the mapper's creation on.
    // The original function still makes the string, which the caller can free as usual.
    const sim::ScopedImport user =
        SIM_REPLACE(library.Module(), ConvertSidToStringSidW, [](auto original, PSID, wchar_t** text) {
            oxa::LocalMemory<PSID> administrator;
            ConvertStringSidToSidW(L"S-1-5-21-7-500", administrator.Put());
            return original(administrator.Get(), text);
        });
    const oxa::objptr_t<IRegistryKeyNameMapper> mapper =
        host.Create<IRegistryKeyNameMapper>(class_id::RegistryKeyNameMapper);
    oxa::types::wstring_t name;
};

TEST_F(RegistryKeyNameMapperTest, TheLongestRootDecidesInBothDirections) {
    // Several roots can match one name: the classes key also lies under `\registry\machine`, yet
    // gives root 0 and not 3. A SID ending in 5001 merely starts with the text of the user's SID
    // and belongs under `hkey_users`, whereas the suffix `_Classes` stays with the current user.
    const struct {
        const wchar_t* kernel;
        const wchar_t* user;
        uint32_t root;
        const wchar_t* subKey;
    } cases[] = {
        {LR"(\registry\machine\software\classes\.Txt)", LR"(hkey_classes_root\.Txt)", 0, L".Txt"},
        {LR"(\registry\machine\system\currentcontrolset\hardware profiles\current\x)", LR"(hkey_current_config\x)", 1,
         L"x"},
        {LR"(\registry\user\S-1-5-21-7-500\Software)", LR"(hkey_current_user\Software)", 2, L"Software"},
        {LR"(\registry\user\S-1-5-21-7-500_Classes\x)", LR"(hkey_current_user_Classes\x)", 2, LR"(_Classes\x)"},
        {LR"(\registry\machine)", L"hkey_local_machine", 3, L""},
        {LR"(\registry\user\S-1-5-21-7-5001\x)", LR"(hkey_users\S-1-5-21-7-5001\x)", 4, LR"(S-1-5-21-7-5001\x)"},
    };
    for (const auto& row : cases) {
        EXPECT_OK(mapper->KernelKeyName2User(row.kernel, name));
        EXPECT_STREQ(name.c_str(), row.user);
        EXPECT_OK(mapper->UserKeyName2Kernel(row.user, name));
        EXPECT_STREQ(name.c_str(), row.kernel);
        oxa::enum_value_t<root_keys::Enum> root;
        EXPECT_OK(mapper->KernelKeyName2UserSubKey(row.kernel, root, name));
        EXPECT_EQ(root.value, row.root) << row.kernel;
        EXPECT_STREQ(name.c_str(), row.subKey);
    }
}

TEST_F(RegistryKeyNameMapperTest, CaseAndSeparatorsAreForgivenAndUnknownRootsAreNot) {
    // The root matches in any case, a run of mixed slashes becomes one backslash, and the rest of
    // the name keeps its case.
    EXPECT_OK(mapper->UserKeyName2Kernel(LR"(HKEY_LOCAL_MACHINE/Software/\\/x)", name));
    EXPECT_STREQ(name.c_str(), LR"(\registry\machine\Software\x)");

    for (const wchar_t* unknown : {LR"(HKLM\x)", L"", static_cast<const wchar_t*>(nullptr)})
        EXPECT_CODE(mapper->UserKeyName2Kernel(unknown, name), 0x80000046);
}

TEST_F(RegistryKeyNameMapperTest, EachFailedAllocationFailsTheCreationAndLeavesNothing) {
    FailEachInTurn(heap.failure, [&] {
        oxa::objptr_t<IRegistryKeyNameMapper> another;
        const ResultCode code = host.Create(class_id::RegistryKeyNameMapper, another);
        // A round in which the failure has not struck must succeed. `another` is local, so each
        // round releases what it created.
        EXPECT_CODE(code, heap.failure.HasStruck() ? 0x80000041 : 0);
    });
}

} // namespace
