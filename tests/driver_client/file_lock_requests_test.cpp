#include "client_test.h"

#include "driver_client/file_lock_requests.h"

#include <winternl.h>

namespace {

using sim::Bytes;
using sim::Hex;

using FileLockRequestsTest = ClientTest;

TEST_F(FileLockRequestsTest, OnlyTheLockRefusesANameInUserForm) {
    EXPECT_CODE(QRT_LockFileFLE(plain, L"C:"), 0x80070057);
    EXPECT_CODE(QRT_LockFileFLE(plain, L"\\??\\C:\\a"), 0x80070057);
    EXPECT_CODE(QRT_LockFileFLE(plain, nullptr), 0x80070057);
    EXPECT_EQ(driver.Requests(), Requests{});

    ExpectOnTheWire({
        {"lock", [&] { return QRT_LockFileFLE(plain, L"\\D"); }, Wire(0x643, Hex("5c004400"))},
        {"empty", [&] { return QRT_LockFileFLE(plain, L""); }, Wire(0x643)},
        {"unlock", [&] { return QRT_UnLockFileFLE(plain, L"C:"); }, Wire(0x644, Hex("43003a00"))},
    });
}

TEST_F(FileLockRequestsTest, ARenameReplacesAndReportsTheStatus) {
    const HANDLE file = reinterpret_cast<HANDLE>(0x44);
    NTSTATUS status = 0;
    const auto system = SIM_REPLACE(sim::ThisProgram(), NtSetInformationFile,
                                    [&](auto, HANDLE handle, auto, void* record, ULONG size, auto kind) {
                                        EXPECT_EQ(handle, file);
                                        EXPECT_EQ(kind, 10);
                                        EXPECT_EQ(Bytes::From(record, size), sim::Words({1, 0, 4, 0x0044005c, 0}));
                                        return status;
                                    });

    EXPECT_OK(QRT_RenameFile(plain, file, L"\\D"));
    status = 0xc0000022;
    EXPECT_CODE(QRT_RenameFile(plain, file, L"\\D"), 0xd0000022);
    EXPECT_CODE(QRT_RenameFile(plain, file, L""), 0x80070057);
    EXPECT_CODE(QRT_RenameFile(plain, nullptr, L"\\D"), 0x80070057);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{3015, 3015}));
}

} // namespace
