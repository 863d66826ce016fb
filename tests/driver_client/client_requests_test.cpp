#include "client_test.h"

#include "driver_client/client_filter_requests.h"
#include "driver_client/client_requests.h"

namespace {

using sim::Bytes;
using sim::Hex;
using sim::Words;

using ClientRequestsTest = ClientTest;

const Bytes Block = Words({7, 8, 9, 2}).U16(0xabcd);
const auto* const BlockHead = reinterpret_cast<const FilterParameterBlock*>(Block.data());
const Bytes CountedA = Hex("02000000 6100");

TEST_F(ClientRequestsTest, TheWireForAPlainClientAndNothingForTheApplication) {
    using Context = QRT_CLIENT_CONTEXT*;
    struct Row {
        std::function<HRESULT(Context)> send;
        Bytes expected;
        Bytes reply = {};
    };
    const auto with = [](auto function, auto... args) {
        return [=](Context context) { return function(context, args...); };
    };
    const uint64_t wide = 0x2'00000001;
    const std::array<uint32_t, 5> five = {1, 2, 3, 4, 5};
    const Bytes record(40, 0x11);
    uint32_t value = 0;
    uint32_t count = 0;
    std::array<uint32_t, 2> pair = {};

    const Row rows[] = {
        {QRT_ClientRequestc, Wire(0xc)},
        {QRT_ClientRequest11, Wire(0x11)},
        {QRT_ClientRequest19, Wire(0x19)},
        {QRT_ClientRequest1e, Wire(0x1e)},
        {QRT_ClientRequest2c, Wire(0x2c)},
        {QRT_ClientRequest2d, Wire(0x2d)},
        {QRT_ClientRequest41, Wire(0x41)},
        {QRT_ClientRequest42, Wire(0x42)},
        {QRT_ClientRequest68, Wire(0x68)},
        {QRT_ClientRequest69, Wire(0x69)},
        {QRT_ClientRequest6d, Wire(0x6d)},
        {QRT_ClientRequest12f, Wire(0x12f)},
        {QRT_ClientRequest386, Wire(0x386)},
        {QRT_ClientRequest387, Wire(0x387)},
        {QRT_ClientRequest516, Wire(0x516)},
        {with(QRT_ClientRequest6f, 2), Wire(0x6f)},
        {with(QRT_ClientRequest6f, 0), Wire(0x70)},
        {with(QRT_ClientRequestb, 0), Wire(0xb, Words({0}))},
        {with(QRT_ClientRequest64, 1), Wire(0x64, Words({1}))},
        {with(QRT_ClientRequest65, 1), Wire(0x65, Words({1}))},
        {with(QRT_ClientRequestba, 1), Wire(0xba, Words({1}))},
        {with(QRT_ClientRequest12d, 1), Wire(0x12d, Words({1}))},
        {with(QRT_ClientRequest12e, 1), Wire(0x12e, Words({1}))},
        {with(QRT_ClientRequest4c, wide), Wire(0x4c, Words({1, 2}))},
        {with(QRT_ClientRequest4d, wide), Wire(0x4d, Words({1, 2}))},
        {with(QRT_ClientRequest4e, wide), Wire(0x4e, Words({1, 2}))},
        {with(QRT_ClientRequest44d, wide), Wire(0x44d, Words({1, 2}))},
        {with(QRT_ClientRequest6a, 1, 2), Wire(0x6a, Words({1, 2}))},
        {with(QRT_ClientRequest6b, 1, 2), Wire(0x6b, Words({1, 2}))},
        {with(QRT_ClientRequestbc, 1, 2), Wire(0xbc, Words({1, 2}))},
        {with(QRT_ClientRequestbd, 1, 2), Wire(0xbd, Words({1, 2}))},
        {with(QRT_ClientRequest40, five), Wire(0x40, Words({0, 1, 2, 3, 4, 5, 0, 0}))},
        {with(QRT_ClientRequestbb, five), Wire(0xbb, Words({0, 1, 2, 3, 4, 5, 0, 0}))},
        {with(QRT_ClientRequest517, 3), Wire(0x517, Words({3}).Zeros(36))},
        {with(QRT_ClientRequest71, record.data()), Wire(0x71, record)},
        {with(QRT_ClientRequest72, wide, 3, 4), Wire(0x72, Words({1, 2, 0, 0, 3, 0, 4, 0, 0, 0}))},
        {with(QRT_ClientRequest73, wide, 3, 4), Wire(0x73, Words({1, 2, 4, 0, 3, 0, 0, 0, 0, 0}))},
        {with(QRT_ClientRequest39, 1, BlockHead), Wire(0x39, Words({1}).Append(Block))},
        {with(QRT_ClientRequestbe, 1, 2, L"a"), Wire(0xbe, Words({0, 1, 2}).Append(CountedA))},
        {with(QRT_ClientRequest385, 1, 2, L"", nullptr), Wire(0x385, Words({1, 0, 0, 0, 2, 0, 0}))},
        {with(QRT_ClientRequest385, 1, 2, L"", L"a"), Wire(0x385, Words({1, 0, 0, 0, 2, 0}).Append(CountedA))},
        {with(QRT_ClientRequest76, 5, L"a"), Wire(0x76, Words({0, 0, 0, 0, 0, 0, 5, 0, 0, 0}).U16('a'))},
        {with(QRT_ClientRequest74, 3, 5, L"a"), Wire(0x74, Words({3, 0, 0, 0, 0, 0, 5, 0, 0, 0}).U16('a'))},
        {with(QRT_ClientRequest77, 9, L"a", L""), Wire(0x77, Words({46, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a'}).U16(0))},
        {with(QRT_ClientRequest6c, 1, 2, L"a"), Wire(0x6c, Words({14, 1, 2}).U16('a'))},
        {with(QRT_ClientRequest1f, &value), Wire(0x1f), Words({1})},
        {with(QRT_ClientRequest32, 1, &value), Wire(0x32, Words({1})), Words({1})},
        {with(QRT_ClientRequest67, std::array<uint32_t, 6>{1, 2, 3, 4, 5, 6}, nullptr),
         Wire(0x67, Words({1, 2, 3, 4, 5, 6})), Words({1, 2})},
        {with(QRT_ClientRequest2b, five, L"a", L"", &pair),
         Wire(0x2b, Words({1, 2, 3, 4, 5}).Append(CountedA).U32(2).U16(0)), Words({8, 9})},
        {with(QRT_ClientRequestb9, L"a", L"", L"a", nullptr, &value),
         Wire(0xb9, Bytes(CountedA).U32(0).Append(CountedA).U32(0)), Words({1})},
        {with(QRT_ClientRequest51e, &value, 4, &count), Wire(0x51e)},
        {with(QRT_ClientRequest51f, 1, &value, 4, &count), Wire(0x51f, Words({1})), Hex("07")},
        {with(QRT_ClientFilterAdd514, 1, nullptr), Wire(0x514, Words({5, 0x77, 0, 0x12, 0x10, 0, 0, 5}).PadTo(80))},
        {with(QRT_ClientFilterAdd514, 0, nullptr), Wire(0x515, Words({5, 0x77, 0, 0x12, 0x10, 0, 0, 5}).PadTo(80))},
        {with(QRT_ClientFilterAdd54, qrt::FilterSettings{.appId = 1, .word60 = 6}, nullptr),
         Wire(0x54, Words({88, 5, 0x77}).PadTo(44).U32(6).PadTo(56).U32(88).PadTo(88)), Words({1})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        ExpectOnTheWire({{"plain", [&] { return row.send(plain); }, row.expected, row.reply}});
        EXPECT_CODE(row.send(application), 0x8000ffff);
        EXPECT_EQ(driver.Requests().size(), 1u);
    }
    EXPECT_EQ(std::tuple(value, count, pair[0], pair[1]), std::tuple(7u, 1u, 8u, 9u));
}

TEST_F(ClientRequestsTest, BadArgumentsSendNothing) {
    uint32_t value = 0;
    for (const HRESULT hr : {
             QRT_ClientRequest12d(plain, 0xffffffff),
             QRT_ClientRequest12e(plain, 0),
             QRT_ClientRequest517(plain, 0),
             QRT_ClientRequest71(plain, nullptr),
             QRT_ClientRequest72(plain, 1, 0, 1),
             QRT_ClientRequest73(plain, 0, 1, 1),
             QRT_ClientRequest39(plain, 1, nullptr),
             QRT_ClientRequestbe(plain, 1, 2, nullptr),
             QRT_ClientRequest76(plain, 1, L""),
             QRT_ClientRequest77(plain, 1, L"", nullptr),
             QRT_ClientRequestb9(plain, nullptr, L"", L"\\Device\\Volume\\file", nullptr, nullptr),
             QRT_ClientRequest51e(plain, &value, 4, nullptr),
             QRT_ClientFetchAfter32(plain, 1, nullptr, nullptr),
             QRT_ClientFilterAdd3(plain, {.name = "a name of thirty-two characters."}, nullptr, 0, nullptr),
             QRT_ClientFilterAdd3(plain, {}, nullptr, 1, nullptr),
             QRT_ClientFilterAdd514(nullptr, 1, nullptr),
         })
        EXPECT_CODE(hr, 0x80070057);
    EXPECT_EQ(driver.Requests(), Requests{});
}

TEST_F(ClientRequestsTest, LongRequestsTakeTheirOwnTags) {
    const std::wstring name(3000, L'x');
    const Bytes block = Words({1, 2, 3, 5000}).Zeros(5000);
    const auto* const head = reinterpret_cast<const FilterParameterBlock*>(block.data());
    QRT_ClientRequestbe(plain, 1, 2, name.c_str());
    QRT_ClientRequest6c(plain, 1, 2, name.c_str());
    QRT_ClientRequest39(plain, 1, head);
    QRT_ClientFilterAdd3(plain, {}, &head, 1, nullptr);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{3015, 3021, 3018, 3005}));
}

TEST_F(ClientRequestsTest, AFilterRecordCarriesItsModeNameAndBlocks) {
    const FilterParameterBlock* const blocks[] = {BlockHead, BlockHead, nullptr};
    const uint32_t zero = 0;
    const uint32_t nine = 9;
    const qrt::ClientFilterSettings full = {&nine, {1, 2, 3, 4, 5, 6, 7, 8}, "ab"};
    uint32_t id = 0;
    uint32_t missingId = 1;

    ExpectOnTheWire({
        {"full", [&] { return QRT_ClientFilterAdd3List(plain, full, blocks, &id); },
         Wire(3, Words({7, 0x77, 9, 1, 2, 3, 4, 5, 6, 7, 8, 0x6261})
                     .PadTo(76)
                     .U32(2)
                     .Append(Block)
                     .Append(Block)
                     .Zeros(16)),
         Words({44})},
        {"empty", [&] { return QRT_ClientFilterAdd3List(plain, {.id = &zero}, blocks + 2, &missingId); },
         Wire(3, Words({6, 0x77}).PadTo(96)), Hex("0101")},
        {"54", [&] { return QRT_ClientFilterAdd54List(plain, {}, blocks + 1, nullptr); },
         Wire(0x54, Words({106, 5, 0x77}).PadTo(56).U32(88).U32(1).PadTo(88).Append(Block)), Words({1})},
    });
    EXPECT_EQ(std::pair(id, missingId), std::pair(44u, 0u));
}

TEST_F(ClientRequestsTest, AFailedPathChainKeepsB9Back) {
    driver.Fail(0xc8, E_ACCESSDENIED);
    EXPECT_CODE(QRT_ClientRequestb9(plain, L"a", L"b", L"\\Device\\Volume", nullptr, nullptr), 0x80070005);
    EXPECT_EQ(driver.Commands(), std::vector<uint32_t>{0xc8});
}

TEST_F(ClientRequestsTest, TheFetchFollows32AndFailsOnABadSizeOrAnEmptyReply) {
    void* data = nullptr;
    uint32_t size = 0;
    driver.Answer(0x32, Words({1}));
    driver.Answer(0x30, Words({12}));
    driver.Answer(0x31, Words({4, 5}));
    ASSERT_OK(QRT_ClientFetchAfter32(plain, 6, &data, &size));
    EXPECT_EQ(Bytes::From(data, size), Words({4, 5}));
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x32, Words({6})), Wire(0x30, Words({0})), Wire(0x31, Words({0}))}));
    EXPECT_EQ(Tags(), std::vector<uint32_t>{3016});
    memory.Free(data);

    driver.Answer(0x31);
    EXPECT_CODE(QRT_ClientFetch30(plain, 6, &data, nullptr), 0x8000ffff);
    EXPECT_EQ(data, nullptr);
    for (const Bytes& probe : {Words({0}), Hex("0c00")}) {
        driver.Answer(0x30, probe);
        EXPECT_CODE(QRT_ClientFetch30(plain, 6, &data, nullptr), 0x8000ffff);
        EXPECT_EQ(driver.Commands().back(), 0x30u);
    }
    driver.Fail(0x32, E_FAIL);
    EXPECT_CODE(QRT_ClientFetchAfter32(plain, 6, &data, nullptr), 0x80000012);
    EXPECT_CODE(QRT_ClientFetchAfter32(application, 6, &data, nullptr), 0x8000ffff);
}

TEST_F(ClientRequestsTest, AModeThatCannotBeSetIsAskedFor) {
    const struct {
        uint32_t want2;
        uint32_t failures;
        uint32_t mode;
        uint32_t code;
        std::vector<uint32_t> sent;
    } cases[] = {
        {1, 0, 1, 0, {2}}, {1, 1, 2, 0, {2, 0}},       {1, 1, 1, 0x80004005, {2, 0}}, {1, 2, 2, 0x80070005, {2, 0}},
        {0, 0, 1, 0, {0}}, {0, 0, 2, 0x80004005, {0}},
    };
    for (const auto& row : cases) {
        driver.ClearRequests();
        driver.Answer(4, Words({row.mode}));
        driver.Fail(4, E_ACCESSDENIED, row.failures);
        EXPECT_CODE(QRT_ClientEnsureMode(plain, row.want2), row.code);
        Requests expected;
        for (const uint32_t mode : row.sent)
            expected.push_back(Wire(4, Words({mode})));
        EXPECT_EQ(driver.Requests(), expected);
    }
}

} // namespace
