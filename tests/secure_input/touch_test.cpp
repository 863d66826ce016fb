#include "input_test.h"

namespace {

using namespace zorv;
using namespace zorv::secure_touch;
using sim::Bytes;
using sim::Input;
using sim::Words;

/// The screen has two physical units a pixel across, and four down.
class TouchTest : public InputTest {
protected:
    ResultCode Start() { return touch->StartTouchCapture({1920, 1080}, &handler); }

    TouchHandler handler{log};
    oxa::objptr_t<ISecureTouch> touch = host.Create<ISecureTouch>(class_id::SecureTouch);
};

TEST_F(TouchTest, ALongBatchWithAShortPacketGivesExactCoordinates) {
    Bytes batch;
    Lines expected;
    for (int32_t i = 0; i < 149; ++i) {
        if (i == 70)
            batch.Append(Input::Touch({.x = 1, .y = 1}, 52));
        batch.Append(Input::Touch({2 * i + 1001, 4 * i + 3, 21, 43, uint32_t(i)}, i == 9 ? 60 : 56));
        expected.push_back(std::to_string(i + 500) + "," + std::to_string(i) + " 10x10 flags 1 id " +
                           std::to_string(i));
    }
    ASSERT_EQ(batch.size(), 9000u);

    ASSERT_OK(Start());
    EXPECT_EQ(Deliver(input.touch, {batch}), expected);
    EXPECT_EQ(host.tracer.Count(700, "More data detected !"), 4u);
}

TEST_F(TouchTest, OnlyValidFieldsOfWholeRecordsCount) {
    Bytes batch = Input::Touch({.x = 2, .y = 4, .fieldFlags = 0x19});
    batch.Append(Input::Touch({.x = -3, .y = -7, .width = 8, .height = 8, .buttonFlags = 6, .fieldFlags = 0xb}));
    batch.Append(Input::Touch({.x = 2, .y = 4})).pop_back();
    ASSERT_OK(Start());
    EXPECT_EQ(Deliver(input.touch, {batch, {}, sim::Hex("0000 ff")}), Lines{"-1,-1 0x0 flags 0 id 0"});
    EXPECT_TRUE(host.tracer.Has(700, "bad captured event flags 19"));
}

TEST_F(TouchTest, TheTraceDoesNotTellWhereTheScreenWasTouched) {
    ASSERT_OK(Start());
    const auto traceOf = [&](const Input::Contact& contact) {
        host.tracer.Clear();
        EXPECT_EQ(Deliver(input.touch, {Input::Touch(contact)}).size(), 1u);
        return host.tracer.Text();
    };
    EXPECT_EQ(traceOf({100, 200, 8, 8, 1}), traceOf({3000, 40, 16, 24, 2}));
}

TEST_F(TouchTest, ReadingGoesOnAfterFailuresWithAPauseWhenTheyRepeat) {
    std::atomic<uint32_t> pauses = 0;
    const auto sleep = SIM_REPLACE(library.Module(), Sleep, [&](auto, DWORD ms) { pauses += ms == 10; });
    driver.Fail(0x6b8, E_FAIL, 3);
    ASSERT_OK(Start());
    EXPECT_EQ(Deliver(input.touch, {Input::Touch({})}).size(), 1u);
    EXPECT_OK(touch->StopTouchCapture(nullptr));
    EXPECT_EQ(pauses, 2u);
}

TEST_F(TouchTest, WithoutAUsableScreenCaptureStaysOff) {
    const Bytes screen = Input::Screen(3840, 4320);
    const Bytes unusable[] = {
        {},
        Words({0}).Append(screen),
        Words({1}).Append(sim::BytesAt(screen, 0, 727)),
        Words({2}).Append(Input::Screen(0, 4320)).Append(screen),
        Words({1}).Append(Input::Screen(3840, 0)),
    };
    for (const Bytes& configuration : unusable) {
        input.touchConfiguration = configuration;
        EXPECT_CODE(Start(), 0x80000063) << configuration.size();
    }
    EXPECT_CODE(touch->StartTouchCapture({1920, 1080}, nullptr), 0x80000046);
    EXPECT_EQ(driver.Requests(0x6b6), Requests{});

    input.touchConfiguration = Words({0xffffffff}).Append(screen);
    EXPECT_OK(Start());
    EXPECT_TRUE(host.tracer.Has(700, " X: LogicalMin = 0 LogicalMax = 32767 PhysicalMin = 0 PhysicalMax = 3840"));
}

TEST_F(TouchTest, AnObjectCapturesOnceAndAnIdleStopDoesNotCount) {
    EXPECT_CODE(touch->StopTouchCapture(&handler), 0x80010101);
    ASSERT_OK(Start());
    EXPECT_EQ(Deliver(input.touch, {Input::Touch({}), Input::Touch({})}).size(), 2u);
    EXPECT_CODE(Start(), 0x80010105);
    EXPECT_OK(touch->StopTouchCapture(&handler));

    driver.ClearRequests();
    EXPECT_CODE(Start(), 0x80010105);
    EXPECT_OK(touch->StopTouchCapture(&handler));
    EXPECT_EQ(driver.Requests(), Requests{});
}

} // namespace
