#include "client_test.h"

#include "driver_client/message_transport.h"
#include "driver_client/port.h"

namespace {

using sim::Words;

using PortTest = ClientTest;

TEST_F(PortTest, APlainClientFallsBackToTheOlderCommandAndKeepsTheDriversValue) {
    const sim::Bytes payload = Words({20, 50, 520, 0, 3, 0, 0, 0});
    driver.Fail(0x66, E_FAIL);
    driver.Answer(0x2, Words({1, 2, 3, 0x1234}));

    QRT_CLIENT_CONTEXT* client = nullptr;
    ASSERT_OK(QRT_ClientRegister(&client, Alloc, 20, Free, static_cast<ClientTest*>(this)));
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x66, payload), Wire(0x2, payload)}));
    EXPECT_EQ(sim::Bytes(client->m_Identity), Words({0x1234, 0, 0, 0}));
    EXPECT_EQ(Tags(), std::vector{3001u});

    EXPECT_OK(QRT_ClientUnregister(&client));
    EXPECT_EQ(client, nullptr);
    EXPECT_OK(QRT_ClientUnregister(&client));
}

TEST_F(PortTest, EachFailedStepOfARegistrationLeavesNoContextAndNoHandle) {
    QRT_CLIENT_CONTEXT* client = nullptr;
    const auto attempt = [&] {
        return QRT_ClientRegisterWithCompletionPort(&client, Alloc, Free, static_cast<ClientTest*>(this));
    };

    memory.failure.Arm(1);
    EXPECT_CODE(attempt(), 0x8007000e);
    {
        const auto refuse =
            SIM_REPLACE(sim::ThisProgram(), CreateIoCompletionPort, [](auto, auto...) { return nullptr; });
        EXPECT_CODE(attempt(), 0x80070006);
    }
    driver.Shorten(0x66, 12);
    EXPECT_CODE(attempt(), 0x8000ffff);
    driver.Fail(0x66, E_FAIL);
    driver.Fail(0x2, E_ACCESSDENIED);
    EXPECT_CODE(attempt(), E_ACCESSDENIED);
    EXPECT_EQ(client, nullptr);
}

TEST_F(PortTest, BreakingPostsSixteenPacketsEvenWhenTheDriverRefuses) {
    ASSERT_OK(QRT_InitCompletionPort(application, 2));
    EXPECT_CODE(QRT_InitCompletionPort(application, 2), 0x80004001);
    driver.Fail(0x401, E_FAIL);
    EXPECT_OK(QRT_BreakConnection(application));

    int packets = 0;
    DWORD size = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    while (GetQueuedCompletionStatus(application->m_CompletionPort, &size, &key, &overlapped, 0))
        ++packets;
    EXPECT_EQ(packets, 16);
    EXPECT_EQ(driver.Requests(), Requests{Wire(0x401)});
}

TEST_F(PortTest, ThereIsOneWorkBufferAndUnregisteringFreesIt) {
    uint32_t first = 9;
    void* buffer = nullptr;
    void* found = nullptr;
    EXPECT_CODE(QRT_GetWorkBuffer(plain, &found, 0), 0x80004003);
    ASSERT_OK(QRT_AllocWorkBuffer(plain, 6, &first, &buffer));
    EXPECT_EQ(sim::Bytes::From(buffer, 6), sim::Bytes(6, 0));
    EXPECT_CODE(QRT_AllocWorkBuffer(plain, 6, &first, &found), 0x8007000e);
    EXPECT_CODE(QRT_FreeWorkBuffer(plain, 1), 0x80004001);
    EXPECT_OK(QRT_GetWorkBuffer(plain, &found, 0));
    EXPECT_EQ(found, buffer);
    EXPECT_OK(QRT_FreeWorkBuffer(plain, 0));
    EXPECT_OK(QRT_AllocWorkBuffer(plain, 6, &first, &buffer));
}

TEST_F(PortTest, AClosedContextMayBeClosedAgain) {
    for (int call = 0; call < 2; ++call)
        EXPECT_OK(QRT_CloseClientContext(&plain));
    EXPECT_EQ(driver.OpenPorts(), 1u);
}

TEST_F(PortTest, TheTailOfAMessageIsAskedForByItsMark) {
    uint32_t tail = 0;
    ExpectOnTheWire({{"tail", [&] { return QRT_AgReadMessageTail(application, &tail, 4, 9); },
                      Wire(0x411, Words({9, 1080})), Words({5})}});
    EXPECT_EQ(tail, 5u);
}

TEST_F(PortTest, ConnectionRequestsAreBareHeaders) {
    uint32_t values[2] = {};
    ExpectOnTheWire({
        {"1", [&] { return QRT_Request1(plain, &values[0]); }, Wire(0x1), Words({5})},
        {"a", [&] { return QRT_Requesta(application, &values[1]); }, Wire(0xa), Words({6})},
        {"7", [&] { return QRT_Request7(plain); }, Wire(0x7)},
        {"1d", [&] { return QRT_Request1d(plain); }, Wire(0x1d)},
    });
    EXPECT_EQ(sim::Bytes::From(values, 8), Words({5, 6}));
}

} // namespace
