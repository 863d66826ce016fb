#include "input_test.h"

#include <thread>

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

// A keyboard client's call stops the capture while the touch reader is in the handler's call, and does not wait for it;
// a stop of the host's that follows waits for that call before it returns.
TEST_F(TouchTest, AHostStopAfterAStopInsideAnotherCallWaitsForTheRunningCall) {
    std::atomic<bool> inCall = false;
    std::atomic<bool> release = false;
    handler.onTouch = [&] {
        if (!inCall.exchange(true)) {
            EXPECT_TRUE(WaitUntil([&] { return release.load(); }));
        }
    };
    ASSERT_OK(Start());
    input.touch.Post(Input::Touch({}).Append(Input::Touch({})));
    ASSERT_TRUE(WaitUntil([&] { return inCall.load(); }));

    KeyClient typist(log);
    std::atomic<ResultCode> inside = result::Unexpected;
    typist.onKey = [&] { inside = touch->StopTouchCapture(&handler); };
    const auto keyboard = host.Create<secure_keyboard::IInputManager>(class_id::KeyboardInputManager);
    ASSERT_OK(keyboard->RegisterClient(&typist, {}));
    input.keyboard.Post(Input::Key(0x10));
    ASSERT_TRUE(WaitUntil([&] { return inside != result::Unexpected; })) << "the stop inside the call has hung";
    EXPECT_OK(inside);
    EXPECT_FALSE(input.touch.IsCapturing());

    std::atomic<DWORD> stopper = 0;
    std::atomic<bool> waits = false;
    std::atomic<bool> returned = false;
    const auto watch = SIM_REPLACE(library.Module(), WaitForSingleObject, [&](auto original, HANDLE object, DWORD ms) {
        if (GetCurrentThreadId() == stopper && ms == INFINITE && original(object, 0) == WAIT_TIMEOUT)
            waits = true;
        return original(object, ms);
    });
    std::jthread stopping([&] {
        stopper = GetCurrentThreadId();
        EXPECT_OK(touch->StopTouchCapture(&handler));
        returned = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return waits || returned; }));
    EXPECT_FALSE(returned) << "the host's stop returned while the handler's call still ran";
    release = true;
    stopping.join();
    EXPECT_EQ(handler.References(), 0u);
    EXPECT_EQ(log.Take().size(), 2u) << "the second packet came after the stop";
    ASSERT_OK(keyboard->UnregisterClient(&typist));
}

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

TEST_F(TouchTest, ABatchThatNeverFitsStopsTheGrowthAtItsLimitAndFailsAsTheDriverSays) {
    ASSERT_OK(Start());
    input.touch.Post(Bytes(16385, 0));
    ASSERT_TRUE(WaitUntil([&] { return host.tracer.Has(700, "QRT_ZQCaptureFlt_GetData failed."); }));
    EXPECT_TRUE(host.tracer.Has(700, "dataSize = 16384 res = -2147024662 shutdown = 0"));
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

/// Sees each wait of the library that has a time-out: the pauses of a reader that retries.
class PausedTouchTest : public TouchTest {
protected:
    std::vector<std::pair<DWORD, DWORD>> Pauses() {
        const std::lock_guard guard(m_lock);
        return m_pauses;
    }

    bool Pausing(DWORD ms) {
        const std::lock_guard guard(m_lock);
        return std::ranges::find(m_pauses, ms, &std::pair<DWORD, DWORD>::first) != m_pauses.end();
    }

    static constexpr HRESULT Gone = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    static constexpr DWORD Unfinished = 0xffff;

private:
    std::mutex m_lock;
    std::vector<std::pair<DWORD, DWORD>> m_pauses;
    sim::ScopedImport m_wait =
        SIM_REPLACE(library.Module(), WaitForSingleObject, [this](auto original, HANDLE object, DWORD ms) {
            if (ms == 0 || ms == INFINITE)
                return original(object, ms);
            size_t index = 0;
            {
                const std::lock_guard guard(m_lock);
                index = m_pauses.size();
                m_pauses.emplace_back(ms, Unfinished);
            }
            const DWORD result = original(object, ms);
            const std::lock_guard guard(m_lock);
            m_pauses[index].second = result;
            return result;
        });
};

TEST_F(PausedTouchTest, AReaderWaitsQuietlyForAGoneDriverAndReadsWithoutPauseOnceItIsBack) {
    driver.Fail(0x6b8, Gone);
    ASSERT_OK(Start());
    // The pauses before the ninth attempt add up to more than two seconds.
    ASSERT_TRUE(WaitUntil([&] { return driver.Requests(0x6b8).size() >= 9; }));
    EXPECT_LE(host.tracer.Count(700, "QRT_ZQCaptureFlt_GetData failed."), 2u);
    EXPECT_TRUE(host.tracer.Has(700, "QRT_ZQCaptureFlt_GetData failed. bytesReturned = 0 dataSize = 1024 res = "
                                     "-2147024890 shutdown = 0"));

    driver.Heal(0x6b8);
    EXPECT_EQ(Deliver(input.touch, {Input::Touch({})}).size(), 1u);
    const size_t pauses = Pauses().size();
    ASSERT_GE(pauses, 8u);
    EXPECT_EQ(Pauses().front(), (std::pair<DWORD, DWORD>(10, WAIT_TIMEOUT)));
    EXPECT_EQ(Deliver(input.touch, {Input::Touch({}), Input::Touch({})}).size(), 2u);
    EXPECT_EQ(Pauses().size(), pauses);

    // After a read, the next failure is a new run, and is told.
    EXPECT_EQ(Deliver(input.touch, {{}}, E_FAIL).size(), 0u);
    EXPECT_TRUE(host.tracer.Has(700, "res = -2147467259"));
    EXPECT_EQ(Pauses().size(), pauses + 1);
    EXPECT_EQ(Pauses().back().first, 10u);
}

TEST_F(PausedTouchTest, AStopEndsThePauseOfAFailingReader) {
    driver.Fail(0x6b8, Gone);
    ASSERT_OK(Start());
    ASSERT_TRUE(WaitUntil([&] { return Pausing(1000); }));
    EXPECT_OK(touch->StopTouchCapture(nullptr));
    ASSERT_FALSE(Pauses().empty());
    EXPECT_EQ(Pauses().back(), (std::pair<DWORD, DWORD>(1000, WAIT_OBJECT_0)));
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
