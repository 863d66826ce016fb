#include "client_test.h"

#include "driver_client/image_load_requests.h"

namespace {

using sim::Words;

using ImageLoadRequestsTest = ClientTest;

TEST_F(ImageLoadRequestsTest, OnTheWire) {
    uint32_t whole[2] = {};
    uint32_t cut[2] = {9, 9};
    ExpectOnTheWire({
        {"get", [&] { return QRT_ImageLoadGetOperationMode(plain, whole, whole + 1); }, Wire(0x6c2), Words({1, 2})},
        {"short get", [&] { return QRT_ImageLoadGetOperationMode(plain, cut, cut + 1); }, Wire(0x6c2), Words({3})},
        {"set", [&] { return QRT_ImageLoadSetOperationMode(plain, 4, 5); }, Wire(0x6c3, Words({4, 5, 0}))},
        {"reload", [&] { return QRT_ImageLoadDbReload(plain); }, Wire(0x6c4)},
    });
    EXPECT_EQ(Words({whole[0], whole[1], cut[0], cut[1]}), Words({1, 2, 3, 0}));
    EXPECT_CODE(QRT_ImageLoadGetOperationMode(plain, whole, nullptr), 0x80070057);
}

} // namespace
