#include "client_test.h"
#include "support/wait.h"

#include "driver_client/message_transport.h"
#include "sim/driver/events.h"

#include <thread>

namespace {

using sim::Bytes;
using sim::Words;

Bytes EmptyVerdict(uint32_t mark) {
    return Wire(0x415, Words({16, mark, 0, 0}));
}

class MessageTransportTest : public ClientTest {
protected:
    MessageTransportTest() { EXPECT_OK(QRT_InitCompletionPort(application, 16)); }

    static sim::Event OfSize(uint32_t size) { return sim::Event(3, 0).For({1, 1}).PaddedTo(size); }

    /// Reads one message into a block that still holds an earlier one, answers it, and frees it.
    HRESULT Receive(Bytes& received) {
        void* block = memory.Alloc(1120);
        std::ranges::copy(OfSize(1080).Encode(0xdead), static_cast<uint8_t*>(block) + 40);
        EXPECT_OK(QRT_AgQueueMessageRead(application, block));

        void* longBuffer = nullptr;
        void* data = nullptr;
        uint32_t total = 0;
        if (const HRESULT hr = QRT_AgGetSingleMessage(application, &block, &longBuffer, &data, &total); FAILED(hr))
            return hr;
        received = Bytes::From(data, total - 40);
        EXPECT_EQ(longBuffer != nullptr, total > 1120);
        EXPECT_OK(QRT_AgSetEmptyVerdict(application, longBuffer ? longBuffer : block));
        memory.Free(block);
        Free(this, &longBuffer);
        return S_OK;
    }

    sim::Events& events = driver.Use<sim::Events>();
};

TEST_F(MessageTransportTest, SixteenReadersTakeMessagesOfEverySizeAndAreAllReleased) {
    constexpr uint32_t Sizes[] = {1080, 1081, 65536};
    constexpr uint32_t Count = 90;
    std::atomic<uint32_t> intact = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 16; ++i) {
        readers.emplace_back([&] {
            HRESULT hr = S_OK;
            for (Bytes message; SUCCEEDED(hr = Receive(message));) {
                const uint32_t mark = sim::U32At(message, 0);
                intact += message == OfSize(Sizes[(mark - sim::Events::FirstMark) % 3]).Encode(mark);
            }
            EXPECT_CODE(hr, 0x80004004);
        });
    }

    for (uint32_t i = 0; i < Count; ++i)
        events.Raise(OfSize(Sizes[i % 3]));
    EXPECT_TRUE(WaitUntil([&] { return events.Unanswered() == 0; }));
    EXPECT_OK(QRT_BreakConnection(application));
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(intact, Count);
    EXPECT_EQ(driver.Requests(0x415).size(), Count);
    EXPECT_EQ(Tags(), std::vector<uint32_t>(60, 3002));
    EXPECT_EQ(std::ranges::count(driver.Requests(), Wire(0x411, Words({sim::Events::FirstMark + 1, 1080}))), 1);

    // The sixteen reads that are still queued fail, and their blocks go back.
    driver.Ports().front()->Disconnect();
    for (int i = 0; i < 16; ++i) {
        void* block = nullptr;
        void* longBuffer = nullptr;
        EXPECT_EQ(HRESULT_FACILITY(QRT_AgGetSingleMessage(application, &block, &longBuffer, nullptr, nullptr)), 7);
    }
}

TEST_F(MessageTransportTest, AMessageThatCannotBeCompletedGetsTheEmptyVerdict) {
    const struct {
        const char* name;
        Bytes message;
        uint32_t expected;
        std::function<void()> prepare = [] {};
    } cases[] = {
        {"a size that wraps", OfSize(1080).Encode(0).SetU32(4, 0xffffffd8), 0x8000ffff},
        {"a size below the header", OfSize(200).Encode(0).SetU32(4, 51), 0x8000ffff},
        {"fewer bytes than promised", OfSize(200).Encode(0).SetU32(4, 201), 0x8000ffff},
        {"a long message whose block is not full", OfSize(1079).Encode(0).SetU32(4, 2000), 0x8000ffff},
        {"nothing but the mark", Words({0}), 0x8000ffff},
        {"a short tail", OfSize(1999).Encode(0).SetU32(4, 2000), 0x8000ffff},
        {"a refused tail", OfSize(2000).Encode(0), 0x80070005, [&] { driver.Fail(0x411, E_ACCESSDENIED, 1); }},
        {"no memory", OfSize(2000).Encode(0), 0x8007000e, [&] { memory.failure.Arm(2); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        driver.ClearRequests();
        row.prepare();
        const uint32_t mark = events.RaiseBytes(row.message);
        Bytes received;
        EXPECT_CODE(Receive(received), row.expected);
        EXPECT_EQ(driver.Requests(0x415), Requests{EmptyVerdict(mark)});
    }
}

TEST_F(MessageTransportTest, AMessageWithoutAMarkDoesNotAnswerTheBlocksEarlierOne) {
    driver.Ports().front()->Post({});
    Bytes received;
    EXPECT_CODE(Receive(received), 0x8000ffff);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(MessageTransportTest, AReplyIsCheckedAgainstItsMessageAndTakesItsMark) {
    driver.Answer(0x412);
    driver.Answer(0x415);
    const Bytes message = Bytes().Zeros(40).Append(OfSize(1080).For({2, 2}).Encode(0x77));
    const auto reply = [](uint32_t size, uint32_t count, uint32_t index) {
        return Words({9, 9, 9, 9, size, 0, count, index}).PadTo(80);
    };

    for (Bytes refused : {reply(8, 0, 0), reply(0xfffffff8, 0, 0), reply(64, 3, 0), reply(64, 2, 2)})
        EXPECT_CODE(QRT_AgSetVerdict(application, message.data(), refused.data()), 0x80070057);
    EXPECT_CODE(QRT_AgSetVerdict(plain, message.data(), reply(64, 2, 1).data()), 0x8000ffff);
    EXPECT_OK(QRT_AgSetPreVerdict(application, message.data(), reply(64, 2, 1).data()));
    EXPECT_OK(QRT_AgSetVerdict(application, message.data(), reply(16, 0, 5).data()));

    EXPECT_EQ(driver.Requests(),
              (Requests{Wire(0x412, Words({64, 0x77, 2, 1}).Zeros(48)), Wire(0x415, Words({16, 0x77, 0, 5}))}));
}

TEST_F(MessageTransportTest, ReadingNeedsTheApplicationClientAndItsCompletionPort) {
    QRT_MESSAGE_BLOCK block;
    void* out = nullptr;
    EXPECT_CODE(QRT_AgQueueMessageRead(plain, &block), 0x8000ffff);
    EXPECT_CODE(QRT_AgQueueMessageRead(application, nullptr), 0x80070057);
    EXPECT_CODE(QRT_AgGetSingleMessage(application, &out, nullptr, nullptr, nullptr), 0x80070057);

    QRT_CloseCompletionPort(application);
    EXPECT_CODE(QRT_AgQueueMessageRead(application, &block), 0x8000ffff);
    EXPECT_CODE(QRT_AgGetSingleMessage(application, &out, &out, nullptr, nullptr), 0x8000ffff);
}

TEST_F(MessageTransportTest, Flag2000IsFoundInAnyFilterRecord) {
    EXPECT_FALSE(QRT_AgMessageHasFilterFlag2000(nullptr));
    EXPECT_FALSE(QRT_AgMessageHasFilterFlag2000(OfSize(0).Encode(1).data()));
    EXPECT_TRUE(QRT_AgMessageHasFilterFlag2000(OfSize(0).For({2, 2, 0x2000}).Encode(1).data()));
}

} // namespace
