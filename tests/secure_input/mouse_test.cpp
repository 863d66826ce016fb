#include "input_test.h"

namespace {

using namespace zorv;
using namespace zorv::secure_mouse;
using sim::Hex;
using sim::Input;
using sim::Words;

/// A primary monitor of 1920 x 1080, and a second one to its left that begins 200 pixels higher.
int TwoMonitors(int index) {
    static const std::map<int, int> metrics = {{0, 1920}, {1, 1080}, {76, -1280}, {77, -200}, {78, 3200}, {79, 1280}};
    return metrics.at(index);
}

class MouseManagerTest : public InputTest {
protected:
    struct Case {
        sim::Bytes record;
        const char* expected;
    };

    MouseManagerTest() { EXPECT_OK(mouse->StartMouseCapture(&handler)); }

    void Expect(std::initializer_list<Case> cases) {
        for (const Case& row : cases)
            EXPECT_EQ(Deliver(input.mouse, {row.record}), Lines{row.expected}) << row.record;
    }

    sim::ScopedImport metrics =
        SIM_REPLACE(library.Module(), GetSystemMetrics, [](auto, int index) { return TwoMonitors(index); });
    sim::ScopedImport cursor = SIM_REPLACE(library.Module(), GetCursorPos, [](auto, POINT* point) {
        *point = {100, 50};
        return TRUE;
    });
    MouseHandler handler{log};
    MouseHandler second{log};
    oxa::objptr_t<IMouseManager> mouse = host.Create<IMouseManager>(class_id::MouseManager);
};

TEST_F(MouseManagerTest, AbsoluteRecordsAreScaledToTheirScreenAndRelativeOnesGoOnFromThere) {
    Expect({
        {Input::Mouse(1, 0, 65535, 65535), "1919,1079 1000"},
        {Input::Mouse(1, 0, 65536, 32768), "1919,540 1000"},
        {Input::Mouse(1, 0, -100, -100), "-2,-1 1000"},
        {Input::Mouse(1, 0, INT32_MAX, INT32_MIN), "1919,-200 1000"},
        {Input::Mouse(3, 0, 0, 0), "-1280,-200 1000"},
        {Input::Mouse(3, 0, 16384, 32768), "-480,440 1000"},
        {Input::Mouse(0, 0, -20, 30), "-500,470 1000"},
    });
}

TEST_F(MouseManagerTest, RelativeRecordsAreAcceleratedFromTheCursorAndStopAtTheEdge) {
    input.threshold1 = 6;
    input.threshold2 = 10;
    Expect({{Input::Mouse(0, 0, 11, -7), "111,43 1000"}});
    input.acceleration = 1;
    Expect({{Input::Mouse(0, 0, 11, -6), "133,37 1000"}});
    input.acceleration = 2;
    Expect({
        {Input::Mouse(0, 0, -11, 10), "89,57 1000"},
        {Input::Mouse(0, 0, INT32_MIN, INT32_MAX), "-1280,1079 1000"},
        {Input::Mouse(0, 0, 1, -1), "-1279,1078 1000"},
    });
}

TEST_F(MouseManagerTest, HandlersSeeWhatWentDownWithTheRecord) {
    Expect({
        {Input::Mouse(0, 0x155, 0, 0), "100,50 1155"},
        {Input::Mouse(0, 0x3ff, 0, 0), "100,50 1000"},
        {Input::Mouse(0, 0x043, 0, 0), "100,50 1040"},
        {Input::Mouse(0, 0xc00, 0, 0), "100,50 1400"},
        {Input::Mouse(0, 0x800, 0, 0), "100,50 1800"},
    });
    EXPECT_EQ(Deliver(input.mouse, {{}, sim::Bytes(19)}), Lines{});
}

TEST_F(MouseManagerTest, TheFirstAndTheLastHandlerSwitchTheCapture) {
    EXPECT_CODE(mouse->StartMouseCapture(&handler), 0x80000067);
    EXPECT_CODE(mouse->StartMouseCapture(nullptr), 0x80000046);
    EXPECT_OK(mouse->StopMouseCapture(&second));
    EXPECT_OK(mouse->StartMouseCapture(&second));
    EXPECT_EQ(Deliver(input.mouse, {Input::Mouse(0, 0, 0, 0)}).size(), 2u);

    services.states[L"zqmouflt"] = SERVICE_STOPPED;
    EXPECT_OK(mouse->StopMouseCapture(&handler));
    EXPECT_OK(mouse->StopMouseCapture(&second));
    EXPECT_CODE(mouse->StartMouseCapture(&handler), 0x80000063);
    EXPECT_EQ(driver.Requests(0x1f5), (Requests{Wire(0x1f5, Hex("01")), Wire(0x1f5, Hex("00"))}));
    EXPECT_EQ(handler.ends + second.ends, 0u);
    EXPECT_CODE(mouse->StopMouseCapture(&handler), 0x80010101);
}

TEST_F(MouseManagerTest, HandlersLearnThatAFailedSpeedQueryOrReadEndedTheCapture) {
    driver.Fail(0x1ff, E_FAIL);
    for (const HRESULT read : {S_OK, E_FAIL}) {
        input.mouse.Post(Input::Mouse(0, 0, 1, 1), read);
        ASSERT_TRUE(WaitUntil([&] { return handler.ends != 0; }));
        EXPECT_OK(mouse->StopMouseCapture(&handler));
        EXPECT_EQ(handler.ends.exchange(0), 1u);
        EXPECT_OK(mouse->StartMouseCapture(&handler));
    }
    EXPECT_EQ(log.Take(), Lines{});
    EXPECT_EQ(host.tracer.Count(300, "QRT_ZQMouFlt_GetMouseSpeed failed"), 1u);
}

TEST_F(MouseManagerTest, AShortSpeedReplyMovesNothingAndEndsTheCapture) {
    input.acceleration = 2;
    driver.Shorten(0x1ff, 12);
    input.mouse.Post(Input::Mouse(0, 0, 5, 5));
    ASSERT_TRUE(WaitUntil([&] { return handler.ends != 0 || input.mouse.IdleReads() == 1; }));
    EXPECT_EQ(log.Take(), Lines{});
    EXPECT_TRUE(host.tracer.Has(300, "QRT_ZQMouFlt_GetMouseSpeed failed"));
}

class MouseDataProviderTest : public InputTest {
protected:
    ResultCode Start() { return provider->StartCapture({-5, 7}, {6, 10, 2, 15}, {0, 1, 2, 3, 4, 5}); }

    oxa::objptr_t<IMouseDataProvider2> provider = host.Create<IMouseDataProvider2>(class_id::MouseDataProvider2);
};

TEST_F(MouseDataProviderTest, CaptureGoesOnOnlyAfterEverySetting) {
    const auto attempt = [&] {
        driver.ClearRequests();
        const ResultCode code = Start();
        EXPECT_CODE(code, driver.failure.HasStruck() ? 0x8000004b : 0);
        EXPECT_EQ(input.mouse.IsCapturing(), code == 0);
    };
    EXPECT_EQ(FailEachInTurn(driver.failure, attempt), 4u);
    services.states[L"zqmouflt"] = SERVICE_PAUSED;
    EXPECT_CODE(Start(), 0x80000063);
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0x1f7, Words({0xfffffffb, 7})), Wire(0x1fe, Words({2, 6, 10, 15})),
                                           Wire(0x1fb, Words({0, 1, 4, 5, 2, 3})), Wire(0x1f5, Hex("01"))}));
    EXPECT_TRUE(host.tracer.Has(300, "QRT_ZQMouFlt_SetCursorPos failed, x = -5, y = 7"));
}

TEST_F(MouseDataProviderTest, TheStopReportsAFailedSwitchButNotAMissingPosition) {
    ASSERT_OK(Start());
    MousePosition position = {};
    driver.Fail(0x1f5, E_ACCESSDENIED, 1);
    EXPECT_CODE(provider->StopCapture(position), 0x80000045);
    input.cursorX = 100;
    input.cursorY = 200;
    driver.Shorten(0x1f8, 4);
    EXPECT_OK(provider->StopCapture(position));
    driver.Fail(0x1f8, E_FAIL);
    EXPECT_OK(provider->StopCapture(position));
    EXPECT_FALSE(input.mouse.IsCapturing());
    EXPECT_EQ(std::pair(position.x, position.y), std::pair(-5, 7));
}

TEST_F(MouseDataProviderTest, AQueryGivesThePositionAndTheFirstButton) {
    uint32_t x = 0;
    uint32_t y = 0;
    uint16_t buttons = 0;
    input.cursorX = 30;
    input.cursorY = 40;
    for (const auto& [state, flag] : {std::pair(0, 0), {3, 1}, {6, 4}, {4, 0x10}, {8, 0x40}, {0x30, 0x100}}) {
        input.buttonState = state;
        EXPECT_OK(provider->QueryMouseData(x, y, buttons));
        EXPECT_EQ(Words({x, y, buttons}), Words({30, 40, uint32_t(flag)}));
    }

    input.cursorX = 31;
    input.buttonState = 0x20;
    EXPECT_CODE(provider->QueryMouseData(x, y, buttons), 0x8000004b);
    EXPECT_TRUE(host.tracer.Has(300, "Can not detect button pressed, button state: 20"));
    input.buttonState = 1;
    driver.Shorten(0x1f6, 19);
    EXPECT_CODE(provider->QueryMouseData(x, y, buttons), 0x80010100);
    driver.Fail(0x1f6, E_ACCESSDENIED);
    EXPECT_CODE(provider->QueryMouseData(x, y, buttons), 0x80000045);
    EXPECT_EQ(Words({x, y, buttons}), Words({30, 40, 0}));
}

} // namespace
