#include "client_test.h"

#include "driver_client/generic_requests.h"
#include "driver_client/request.h"

namespace {

using qrt::ClientKind;
using qrt::Request;
using sim::Bytes;
using sim::Hex;
using sim::Words;

using RequestTest = ClientTest;
constexpr auto Probe = qrt::Command{0x99};

TEST_F(RequestTest, GenericSendersFrameTheirPayload) {
    uint32_t reply = 0;
    const Bytes subRecord = Words({0xdead, 0xe, 5});
    ExpectOnTheWire({
        {"bare", [&] { return QRT_SendCommand(plain, Probe); }, Hex("01000000 99000000 00000000 00000000")},
        {"value", [&] { return QRT_SendCommandValue(plain, Probe, 0x1234); }, Wire(0x99, Hex("34120000"))},
        {"data", [&] { return QRT_SendCommandData(application, Probe, "abc", 3); }, Wire(0x99, Hex("616263"))},
        {"no data", [&] { return QRT_SendCommandDataWithReply(plain, Probe, nullptr, 0, &reply, 4, nullptr); },
         Wire(0x99), Words({7})},
        {"file context",
         [&] { return QRT_SendFileContextRequest(plain, 0x42, subRecord.data(), 12, nullptr, nullptr); },
         Wire(6, Words({0x42, 0xe, 5}))},
    });
    EXPECT_EQ(reply, 7u);
}

TEST_F(RequestTest, TheFirstFailedCheckIsTheAnswerAndNothingIsSent) {
    QRT_CLIENT_CONTEXT closed;
    const std::wstring endless(32767, L'x');
    const auto send = [](QRT_CLIENT_CONTEXT* context) {
        return Request(context, ClientKind::Application, Probe).Require(false, E_ABORT).Text(nullptr).Send();
    };

    EXPECT_CODE(send(nullptr), 0x80070057);
    EXPECT_CODE(send(&closed), 0x80004002);
    EXPECT_CODE(send(plain), 0x8000ffff);
    EXPECT_CODE(send(application), E_ABORT);
    EXPECT_CODE(Request(plain, ClientKind::Any, Probe).Text(endless.c_str()).Send(), 0x80070057);
    EXPECT_CODE(QRT_SendCommandData(plain, Probe, "x", 0xfffffff8), 0x80070057);
    EXPECT_CODE(QRT_SendCommandData(plain, Probe, nullptr, 1), 0x80070057);
    EXPECT_CODE(QRT_SendFileContextRequest(plain, 1, "ab", 2, nullptr, nullptr), 0x80070057);
    EXPECT_TRUE(driver.Requests().empty());

    uint32_t size = 0;
    EXPECT_OK(QRT_CheckStringLength(endless.c_str() + 1, &size));
    EXPECT_EQ(size, 65532u);
}

TEST_F(RequestTest, OnlyARequestOf4096BytesTakesTheTaggedHeap) {
    driver.Answer(0x99);
    const Bytes payload(4080, 0x5a);

    EXPECT_OK(QRT_SendCommandData(plain, Probe, payload.data(), 4079));
    EXPECT_TRUE(Tags().empty());
    EXPECT_OK(QRT_SendCommandData(plain, Probe, payload.data(), 4080));
    EXPECT_OK(QRT_SendCommandDataWithReply(plain, Probe, payload.data(), 4080, nullptr, 0, nullptr));
    EXPECT_EQ(Tags(), (std::vector{3014u, 3022u}));
    EXPECT_EQ(driver.Requests().back(), Wire(0x99, payload));

    driver.ClearRequests();
    memory.failure.Arm(1);
    EXPECT_CODE(QRT_SendCommandData(plain, Probe, payload.data(), 4080), 0x8007000e);
    EXPECT_TRUE(driver.Requests().empty());
}

TEST_F(RequestTest, AWipedRequestLeavesNoCopyWhenItGrowsOrFails) {
    const Bytes secret(5000, 0x5a);
    int wipedBlocks = 0;
    beforeFree = [&](const void* block) { wipedBlocks += Bytes::From(block, 5000) == Bytes(5000, 0); };

    driver.Answer(0x99);
    EXPECT_OK(
        Request(plain, ClientKind::Any, Probe).Wiped().Bytes(secret.data(), 5000).Bytes(secret.data(), 5000).Send());
    EXPECT_EQ(driver.Requests().back(), Wire(0x99, Bytes(10000, 0x5a)));
    EXPECT_EQ(wipedBlocks, 2);

    driver.Fail(6, E_ACCESSDENIED);
    EXPECT_CODE(QRT_SendFileContextRequest(plain, 1, secret.data(), 5000, nullptr, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(wipedBlocks, 3);
}

TEST_F(RequestTest, ReplyRulesLeaveTheOutputAloneWhenTheyAreBroken) {
    driver.Answer(0x99, Hex("01020304 0506"));
    Request request(plain, ClientKind::Any, Probe);
    uint64_t wide = 9;
    uint32_t narrow = 9;

    EXPECT_CODE(request.SendExact(&wide), 0x8000ffff);
    EXPECT_CODE(request.SendExact(&narrow, qrt::InvalidData), 0x8007000d);
    EXPECT_CODE(request.SendAtLeast(&wide), 0x8007000d);
    EXPECT_EQ(wide, 9u);
    EXPECT_EQ(narrow, 9u);
    EXPECT_OK(request.SendAtLeast(&wide, 6));
    EXPECT_EQ(wide, 0x060504030201u);

    driver.Answer(0x99, Bytes(100, 0), sim::InsufficientBuffer);
    EXPECT_CODE(request.Send(&wide, 8, &narrow), 0x8007007a);
    EXPECT_EQ(narrow, 100u);
}

} // namespace
