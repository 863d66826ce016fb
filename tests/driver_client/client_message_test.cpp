#include "client_test.h"

#include "driver_client/client_file_requests.h"
#include "driver_client/port.h"
#include "sim/driver/processes.h"
#include "sim/windows/guard_page.h"

namespace {

using sim::Bytes;
using sim::Hex;
using sim::Words;

constexpr uint32_t FileId = 0x51;
constexpr uint64_t MessageId = 0x2'00000001;

/// The data of a message that says it has `size` bytes.
Bytes Data(uint32_t size, uint32_t flags = 0) {
    Bytes data = Words({FileId, size, 0, 0, 0, 0, flags}).PadTo(44);
    while (data.size() < std::min(size, 70000u))
        data.U8(data.size() % 251);
    return data;
}

/// A message as it lies in its block.
Bytes Message(const Bytes& data) {
    return Bytes().PadTo(28).U64(MessageId).Append(data);
}

Bytes Reply(const Bytes& verdict) {
    return Words({0, 0, 1, 2}).Append(verdict);
}

Bytes FileRequest(uint32_t subCommand, const Bytes& payload = {}) {
    return Wire(6, Words({FileId, subCommand, 0, 0, payload.size()}).Append(payload));
}

class ClientMessageTest : public ClientTest {
protected:
    ClientMessageTest() {
        driver.OnReplyMessage([this](sim::Port&, sim::ByteView reply) {
            replies.emplace_back(reply);
            return replyResult;
        });
    }

    /// Posts what fits a block, and serves the rest.
    void Post(const Bytes& data) {
        const size_t head = std::min<size_t>(data.size(), 1068);
        driver.Answer(5, Bytes(data.begin() + head, data.end()));
        ASSERT_TRUE(driver.Ports().back()->Post(sim::BytesAt(data, 0, head), MessageId));
    }

    void ExpectDelivery(uint32_t size) {
        driver.ClearRequests();
        Post(Data(size));
        void* data = nullptr;
        uint32_t total = 0;
        ASSERT_OK(QRT_ClientGetNextMessage(plain, &message, &total, &data, INFINITE, nullptr));
        EXPECT_EQ(total, size + 36);
        EXPECT_EQ(data, static_cast<uint8_t*>(message) + 36);
        EXPECT_EQ(Bytes::From(data, size), Data(size));
        EXPECT_EQ(driver.Requests(), size > 1068 ? Requests{Wire(5, Words({FileId, 1068}))} : Requests{});
        EXPECT_EQ(Tags().back(), size > 1068 ? 3002u : 3003u);

        EXPECT_OK(QRT_ReplyMessage(message, plain, {5, 6, 7, size}));
        EXPECT_EQ(replies.back(), Reply(Words({5, 6, 7, size})));
        EXPECT_OK(QRT_ClientFreeMessage(plain, &message));
        EXPECT_EQ(message, nullptr);
    }

    Requests replies;
    HRESULT replyResult = S_OK;
    void* message = nullptr;
};

TEST_F(ClientMessageTest, MessagesOfEverySizeArriveWithAndWithoutACompletionPort) {
    EXPECT_CODE(QRT_ClientGetNextMessage(plain, &message, nullptr, nullptr, 10, nullptr), 0x80070057);
    EXPECT_CODE(QRT_ClientWaitMessage(plain, 0, &message, nullptr, nullptr), 0x80070057);
    EXPECT_CODE(QRT_ClientQueueRead(application, &message, nullptr, nullptr), 0x8000ffff);

    for (const bool completionPort : {false, true}) {
        ASSERT_OK(completionPort ? QRT_InitCompletionPort(plain, 1) : S_OK);
        for (const uint32_t size : {44, 1068, 1069, 65536})
            ExpectDelivery(size);
    }
}

TEST_F(ClientMessageTest, AMessageThatCannotBeCompletedGetsAVerdictOfZerosAndIsFreedOnce) {
    const struct {
        Bytes data;
        std::function<void()> fault;
        uint32_t code;
    } cases[] = {
        {Data(43), [] {}, 0x8000ffff},
        {Data(100).SetU32(4, 101), [] {}, 0x8000ffff},
        {Data(0xffffffdc), [] {}, 0x8000ffff},
        {Data(2000), [&] { memory.failure.Arm(1); }, 0x8007000e},
        {Data(2000), [&] { driver.Fail(5, E_ACCESSDENIED, 1); }, 0x8007000e},
        {Data(2000), [&] { driver.Shorten(5, 931); }, 0x8000ffff},
    };
    ASSERT_OK(QRT_InitCompletionPort(plain, 1));
    for (const auto& row : cases) {
        replies.clear();
        ASSERT_OK(QRT_ClientQueueRead(plain, &message, nullptr, nullptr));
        Post(row.data);
        row.fault();
        EXPECT_CODE(QRT_ClientWaitMessage(plain, INFINITE, &message, nullptr, nullptr), row.code);
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(replies, Requests{Reply(Words({0, 0, 0, 0}))});
    }
}

TEST_F(ClientMessageTest, AClientThatTakesCompletionsItselfCompletesTheirBlocks) {
    ASSERT_OK(QRT_InitCompletionPort(plain, 1));
    ASSERT_OK(QRT_ClientQueueRead(plain, &message, nullptr, nullptr));
    Post(Data(1069));
    DWORD size = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* block = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(plain->m_CompletionPort, &size, &key, &block, INFINITE));

    uint32_t total = 0;
    message = QRT_ClientCompleteMessage(plain, block, &total);
    ASSERT_EQ(total, 1105u);
    EXPECT_EQ(Bytes::From(QRT_ClientMessageData(message), 1069), Data(1069));
    for (int call = 0; call < 2; ++call)
        EXPECT_OK(QRT_ClientFreeMessageIfSet(plain, &message));
}

TEST_F(ClientMessageTest, AStoppedWaitLeavesItsReadForTheNextAndAFailedReadFreesItsBlock) {
    ASSERT_OK(QRT_InitCompletionPort(plain, 1));
    const std::atomic<uint32_t> stop = 1;
    for (int call = 0; call < 2; ++call)
        EXPECT_CODE(QRT_ClientGetNextMessage(plain, &message, nullptr, nullptr, 0, &stop), 0x8000000a);
    ExpectDelivery(100);
    EXPECT_EQ(Tags(), std::vector<uint32_t>{3003});

    ASSERT_OK(QRT_ClientQueueRead(plain, &message, nullptr, nullptr));
    PostQueuedCompletionStatus(plain->m_CompletionPort, 0, 0, nullptr);
    EXPECT_CODE(QRT_ClientWaitMessage(plain, INFINITE, &message, nullptr, nullptr), 0x80004004);
    CancelIoEx(plain->m_Port, nullptr);
    EXPECT_CODE(QRT_ClientWaitMessage(plain, INFINITE, &message, nullptr, nullptr), 0x800703e3);

    driver.OnRead([](sim::Port&) { return E_ACCESSDENIED; });
    EXPECT_CODE(QRT_ClientGetNextMessage(plain, &message, nullptr, nullptr, 0, nullptr), 0x80070005);
    EXPECT_EQ(message, nullptr);
}

TEST_F(ClientMessageTest, WhatAPlainReplyCannotCarryFollowsAPendingOne) {
    const struct {
        uint32_t flags;
        Bytes block;
        Requests replies;
        Requests requests;
    } cases[] = {
        {0, Words({9, 2, 3, 4, 77}), {Reply(Words({9, 2, 3, 0}))}, {}},
        {0, Words({9, 0x82, 3, 4, 77}), {Reply(Words({9, 1, 10, 0}))}, {FileRequest(6, Words({9, 0x82, 3, 0}))}},
        {0x2000, Words({9, 2, 30, 4, 77}), {Reply(Words({9, 1, 30, 0}))}, {FileRequest(6, Words({9, 2, 30, 4, 77}))}},
        {0x4000, Words({9, 2, 3, 0}), {}, {FileRequest(6, Words({9, 2, 3, 0}))}},
    };
    driver.Answer(sim::FileContext(6));
    for (const auto& row : cases) {
        replies.clear();
        driver.ClearRequests();
        Bytes event = Message(Data(44, row.flags));
        const auto* block = reinterpret_cast<const ClientReplyBlock*>(row.block.data());
        EXPECT_OK(QRT_ClientReplyWithData(plain, event.data(), block));
        EXPECT_EQ(replies, row.replies);
        EXPECT_EQ(driver.Requests(), row.requests);
        EXPECT_EQ(sim::U32At(event, 60), row.flags | 0x4000);
    }

    driver.ClearRequests();
    replyResult = E_ACCESSDENIED;
    const ClientReplyBlock impersonating = {{9, 0x80, 0}, 0};
    EXPECT_CODE(QRT_ClientReplyWithData(plain, Message(Data(44)).data(), &impersonating), 0x80070005);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(ClientMessageTest, ReplyItemsAccumulateAndAFailureKeepsTheOldBlock) {
    const Bytes first = Words({1, 5, 6}).U8(0xaa);
    const Bytes second = Words({0, 7, 8});
    ClientReplyBlock* block = nullptr;
    const auto append = [&](const Bytes& item) {
        return QRT_ClientAppendReplyItem(plain, &block, reinterpret_cast<const ClientReplyItem*>(item.data()));
    };
    ASSERT_OK(append(first));
    block->m_Verdict[1] = 2;
    ASSERT_OK(append(second));
    EXPECT_CODE(append(Words({0xfffffff0, 0, 0})), 0x80070057);
    memory.failure.Arm(1);
    EXPECT_CODE(append(second), 0x8007000e);
    EXPECT_EQ(Bytes::From(block, 45), Words({0, 2, 0, 29, 2}).Append(first).Append(second));
    memory.Free(block);
}

TEST_F(ClientMessageTest, FileQueriesNameTheMessageAndHandOutTheirReplies) {
    const Bytes event = Message(Data(44));
    const struct {
        decltype(&QRT_ClientQueryFileContext4) query;
        uint32_t subCommand;
        uint32_t capacity;
        uint32_t tag;
    } cases[] = {
        {QRT_ClientQueryFileContext4, 4, 128, 3008},
        {QRT_ClientQueryFileContext5, 5, 2048, 3009},
        {QRT_ClientQueryFileContext8, 8, 300, 3012},
    };
    for (const auto& row : cases) {
        driver.On(sim::FileContext(row.subCommand), [](sim::Exchange& exchange) {
            return exchange.Reply(exchange.room.size() == 4 ? Words({300}) : Bytes(exchange.room.size(), 0xee));
        });
        void* reply = nullptr;
        uint32_t size = 0;
        ASSERT_OK(row.query(plain, event.data(), &reply, &size));
        EXPECT_EQ(Bytes::From(reply, size), Bytes(row.capacity, 0xee));
        EXPECT_EQ(driver.Requests().back(), FileRequest(row.subCommand));
        EXPECT_EQ(Tags().back(), row.tag);
        memory.Free(reply);

        driver.Answer(sim::FileContext(row.subCommand));
        EXPECT_CODE(row.query(plain, event.data(), &reply, &size), 0x80004005);
        EXPECT_CODE(row.query(application, event.data(), &reply, &size), 0x8000ffff);
    }
}

TEST_F(ClientMessageTest, TheOtherFileRequests) {
    const Bytes event = Message(Data(44));
    for (const uint32_t subCommand : {6, 7, 9})
        driver.Answer(sim::FileContext(subCommand));
    driver.Answer(sim::FileContext(0xe), Words({1, 2, 3}));
    Bytes id(16, 0xff);
    uint32_t size = 16;

    EXPECT_OK(QRT_ClientFileContextSet6(plain, event.data(), {1, 2, 3, 4}));
    EXPECT_OK(QRT_ClientMessageRequest7(plain, event.data()));
    EXPECT_OK(QRT_ClientGetFileId(plain, event.data(), id.data(), &size));
    EXPECT_EQ(std::pair(id, size), std::pair(Words({1, 2, 3, 0}), 12u));
    EXPECT_CODE(QRT_ClientGetFileId(plain, event.data(), id.data(), &size), 0x80070057);
    EXPECT_OK(
        QRT_SendClientFileContextRequest(plain, event.data(), Words({0, 9, 0, 0, 0}).data(), 20, nullptr, nullptr));
    EXPECT_CODE(QRT_ClientMessageRequest7(plain, nullptr), 0x80070057);
    EXPECT_EQ(driver.Requests(),
              (Requests{FileRequest(6, Words({1, 2, 3, 4})), FileRequest(7), FileRequest(0xe), FileRequest(9)}));
}

TEST(ClientRecordsTest, AParameterIsFoundOnlyInsideItsMessage) {
    const Bytes parameters = Words({1, 7, 1, 0}).Append(Words({1, 7, 2}).U8(5)).Append(Words({2, 8, 0}).U8(5));
    const sim::GuardedBytes event(Message(Data(44).SetU32(4, 86).SetU32(40, 1000).Append(parameters)));
    const auto offsetOf = [&](uint32_t bufferSize, uint32_t id, bool strict) {
        const EventParameter* found = QRT_ClientMessageFindParameter(event.Data(), bufferSize, id, strict);
        return found ? reinterpret_cast<const uint8_t*>(found) - event.Data() : -1;
    };
    EXPECT_EQ(offsetOf(0, 7, false), 80);
    EXPECT_EQ(offsetOf(102, 7, true), 96);
    EXPECT_EQ(offsetOf(101, 7, true), -1);
    EXPECT_EQ(offsetOf(0, 8, false), -1);
    EXPECT_EQ(QRT_ClientFindParameter(parameters.data(), parameters.size(), 1, 7, true), nullptr);
}

TEST(ClientRecordsTest, AListRecordHasItsLastDataItemAndAnOverrunEndsTheWalk) {
    const Bytes whole = sim::ListItem(1, Words({5}))
                            .Append(sim::ListItem(3, Hex("aa")))
                            .Append(sim::ListItem(13, Hex("bbcc")))
                            .Append(sim::ListItem(1, Words({6})));
    for (const Bytes& ending : {Bytes(), Words({0}), Words({1, 4, 7, 3, 1})}) {
        const sim::GuardedBytes list(Bytes(whole).Append(ending));
        uint32_t offset = 0;
        qrt::ClientListRecord record;
        const auto next = [&] { return QRT_ParseClientListRecord(list.Data(), list.Size(), &offset, &record); };
        ASSERT_OK(next());
        EXPECT_EQ(std::tuple(record.value, record.dataType, Bytes(record.data)), std::tuple(5u, 13u, Hex("bbcc")));
        ASSERT_OK(next());
        EXPECT_EQ(std::tuple(record.value, record.dataType, Bytes(record.data)), std::tuple(6u, 0u, Bytes()));
        EXPECT_CODE(next(), 0x80004005);
        offset = list.Size() + 1;
        EXPECT_CODE(next(), 0x80070057);
    }
}

} // namespace
