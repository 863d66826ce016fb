#include "support/library_test.h"

#include <zorv/driver_connection.h>

namespace {

using namespace zorv;

using DriverConnectionTest = LibraryTest;

TEST_F(DriverConnectionTest, RegistersOnceOnTheDefaultPortAndClosesItWithTheLastReference) {
    auto connection = host.Create<IDriverConnection>(class_id::DriverConnection);

    ASSERT_EQ(driver.OpenPorts(), 1u);
    EXPECT_EQ(driver.Ports()[0]->Name(), L"\\ZorvComm");
    EXPECT_EQ(driver.Requests(), Requests{Wire(0x3e9, sim::Hex("5c1e7a93 42d84b06 a16f38e4 b927c08d").Zeros(24))});

    connection.reset();
    EXPECT_EQ(driver.OpenPorts(), 0u);
}

TEST_F(DriverConnectionTest, ThePortIsNamedAfterTheProgramWhenAMutexIs) {
    const std::wstring unique = L"svc" + std::to_wstring(GetCurrentProcessId());
    const oxa::KernelHandle dotted(CreateMutexW(nullptr, FALSE, (unique + L".host").c_str()));
    const oxa::KernelHandle undotted(CreateMutexW(nullptr, FALSE, unique.c_str()));
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\a.b\\" + unique + L".host.exe", L"\\" + unique + L".hostdrv"},
        {L"C:\\dir\\no-such-mutex.exe", L"\\ZorvComm"},
        {L"C:\\a.b\\" + unique, L"\\ZorvComm"},
        {unique + L".exe", L"\\ZorvComm"},
        {L"C:\\dir\\", L"\\ZorvComm"},
        {L"", L"\\ZorvComm"},
    };

    for (const auto& row : cases) {
        const auto program =
            SIM_REPLACE(library.Module(), GetModuleFileNameW,
                        [&](auto, HMODULE, wchar_t* path, DWORD capacity) { return row.first.copy(path, capacity); });
        host.Create<IDriverConnection>(class_id::DriverConnection);
        EXPECT_EQ(driver.Ports().back()->Name(), row.second) << row.first;
    }
}

TEST_F(DriverConnectionTest, ARefusedConnectionOrRegistrationGivesTheMappedCodeAndLeavesNothing) {
    oxa::objptr_t<IDriverConnection> connection;

    driver.RefuseConnections(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_CODE(host.Create(class_id::DriverConnection, connection), 0x80010102);
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80070002. Can't establish connection to the driver. At "
                                     "system_interceptors/driver_connection/source/driver_connection.cpp("));

    driver.RefuseConnections(S_OK);
    driver.Fail(0x3e9, E_FAIL);
    EXPECT_CODE(host.Create(class_id::DriverConnection, connection), 0x8000004b);
    EXPECT_FALSE(connection);
    EXPECT_EQ(driver.Ports().size(), 1u);
}

TEST_F(DriverConnectionTest, EachFailedHeapAllocationFailsTheCreation) {
    const uint32_t failures = FailEachInTurn(heap.failure, [&] {
        oxa::objptr_t<IDriverConnection> connection;
        const ResultCode code = host.Create(class_id::DriverConnection, connection);
        EXPECT_EQ(oxa::Failed(code), heap.failure.HasStruck());
    });
    EXPECT_EQ(failures, 2u);
}

TEST_F(DriverConnectionTest, ThePoolKeeps128BlocksAndHandsOutTheNewestFirst) {
    const auto memory = host.Create<IMessageBufferAllocator>(class_id::DriverConnection);
    EXPECT_EQ(memory->GetMessageBufferSize(), 1120u);
    const size_t before = heap.LiveBlocks();

    std::vector<void*> blocks(130);
    std::ranges::generate(blocks, [&] { return memory->AllocMessageBuffer(); });
    for (void* block : blocks)
        memory->FreeMessageBuffer(block);
    EXPECT_EQ(heap.LiveBlocks(), before + 128);

    EXPECT_EQ(memory->AllocMessageBuffer(), blocks[127]);
    EXPECT_EQ(memory->AllocMessageBuffer(), blocks[126]);
    memory->FreeMessageBuffer(blocks[127]);
    memory->FreeMessageBuffer(blocks[126]);
}

} // namespace
