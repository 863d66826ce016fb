#include "client_test.h"

#include "driver_client/hash_requests.h"

namespace {

using sim::Bytes;
using sim::Words;
using HashRequests = ClientTest;

Bytes OnePath(uint32_t command, std::wstring_view path, uint32_t value = 0) {
    return Wire(command, Words({0, 0, 0, 0, value}).TerminatedText(path).U16(0));
}

TEST_F(HashRequests, HaveTheirWireForm) {
    uint32_t reply = 0;
    uint32_t size = sizeof reply;
    const Bytes twoPaths = Bytes().TerminatedText(L"a").TerminatedText(L"bc").U16(0);

    ExpectOnTheWire({
        {"c8", [&] { return QRT_Requestc8(plain, L"a"); }, OnePath(0xc8, L"a")},
        {"c9", [&] { return QRT_Requestc9(plain, L"a"); }, OnePath(0xc9, L"a")},
        {"cf", [&] { return QRT_Requestcf(application, L"a"); }, OnePath(0xcf, L"a")},
        {"ca", [&] { return QRT_Requestca(plain, L"a", 7, &reply, &size); }, OnePath(0xca, L"a", 7), Words({1})},
        {"ce", [&] { return QRT_Requestce(plain, L"a", 7, &reply, &size); }, OnePath(0xce, L"a", 7), Words({2})},
        {"cb", [&] { return QRT_Requestcb(plain, L"a", L"bc", 7, "xyz", 3); },
         Wire(0xcb, Words({0, 0, 7, 3, 0}).Append(twoPaths).Raw("xyz", 3))},
        {"cd", [&] { return QRT_Requestcd(plain, L"a", L"bc"); }, Wire(0xcd, Bytes(20).Append(twoPaths))},
        {"cd, empty second", [&] { return QRT_Requestcd(plain, L"a", L""); }, OnePath(0xcd, L"a")},
        {"cc", [&] { return QRT_Requestcc(plain, L"a", L"bc", nullptr, nullptr, nullptr); },
         Wire(0xcc, Bytes(20).Append(twoPaths)), Bytes(20)},
    });
    EXPECT_EQ(reply, 2u);
    EXPECT_CODE(QRT_Requestc8(plain, L""), 0x80070057);
    EXPECT_CODE(QRT_Requestcd(plain, nullptr, L"b"), 0x80070057);
}

TEST_F(HashRequests, RequestccHoldsTheCountAgainstTheReply) {
    const struct {
        Bytes reply;
        HRESULT answer;
        uint32_t code, size, data;
    } cases[] = {
        {Words({0, 0, 9, 4, 0, 0xabc}), S_OK, 0, 4, 0xabc},
        {Words({0, 0, 9, 3, 0, 0xabc}), S_OK, 0x80004005, 8, 0},
        {Words({0, 0, 9, 0xfffffffc}), S_OK, 0x80004005, 8, 0},
        {Words({0, 0, 9, 12, 0, 1, 2, 3}), S_OK, 0x8007007a, 12, 0},
        {Words({0, 0, 9, 12, 0, 1, 2, 3}), sim::InsufficientBuffer, 0x8007007a, 12, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reply);
        driver.Answer(0xcc, row.reply, row.answer);
        uint32_t value = 0;
        uint32_t data[2] = {};
        uint32_t size = sizeof data;
        EXPECT_CODE(QRT_Requestcc(plain, L"a", nullptr, &value, data, &size), row.code);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(data[0], row.data);
        EXPECT_EQ(value, row.code == 0 ? 9u : 0u);
    }
}

TEST_F(HashRequests, PathChainSendsParentsFirstAndAlwaysTheWholePath) {
    const auto chain = [&](const wchar_t* path) {
        driver.ClearRequests();
        EXPECT_OK(QRT_SendPathChain(plain, path));
        return driver.Requests();
    };
    const Bytes volume = OnePath(0xc8, L"\\D\\V");
    const Bytes first = OnePath(0xc8, L"\\D\\V\\a");
    const Bytes whole = OnePath(0xc8, L"\\D\\V\\a\\b\\c");
    driver.Answer(0xc8);

    EXPECT_EQ(chain(L"\\D"), Requests{});
    EXPECT_EQ(chain(L"\\D\\V"), Requests{volume});
    EXPECT_EQ(chain(L"\\D\\V\\a\\b\\c"), (Requests{volume, first, OnePath(0xc8, L"\\D\\V\\a\\b"), whole}));
    driver.Fail(0xc8, E_FAIL, 1, 1);
    EXPECT_EQ(chain(L"\\D\\V\\a\\b\\c"), (Requests{volume, first, whole}));
}

TEST_F(HashRequests, MediaHashCopiesOnlyATextThatIsThereAndFits) {
    const struct {
        Bytes reply;
        uint32_t capacity, code, size;
        const wchar_t* text;
    } cases[] = {
        {Words({0, 0, 0, 6}).Text(L"abc"), 8, 0, 8, L"abc"},
        {Words({0, 0, 0, 5}).Text(L"abc"), 8, 0, 7, L"ab"},
        {Words({0, 0, 0, 6}).Text(L"abc"), 7, 0x8007007a, 8, L"...."},
        {Words({0, 0, 0, 6}), 0, 0x8007007a, 8, L"...."},
        {Words({0, 0, 122, 64}), 8, 0x8007007a, 66, L"...."},
        {Words({0, 0, 0x80004001, 0}), 8, 0x80004001, 2, L"...."},
        {Words({0, 0, 0, 6}).Text(L"ab"), 8, 0x80004005, 8, L"...."},
        {Words({0, 0, 0, 0xffffffff}), 8, 0x80004005, 8, L"...."},
        {{}, 8, 0x80004005, 8, L"...."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reply);
        driver.Answer(0x578, row.reply);
        wchar_t text[] = L"....";
        uint32_t size = row.capacity;
        EXPECT_CODE(QRT_DC_CalcMediaHash(plain, L"CD", &size, size ? text : nullptr), row.code);
        EXPECT_EQ(size, row.size);
        EXPECT_STREQ(text, row.text);
    }
    EXPECT_EQ(driver.Requests().back(), Wire(0x578, Words({0, 0, 0, 4}).Text(L"CD")));
    EXPECT_EQ(Tags().back(), 3026u);
}

} // namespace
