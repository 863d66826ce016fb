// What holds for all three devices: none stays captured for nobody.

#include "input_test.h"

#include "support/watchdog.h"

#include <process.h>

#include <thread>

namespace {

using namespace zorv;
using sim::Input;

struct Keyboard {
    using Interface = secure_keyboard::IInputManager;
    using Client = KeyClient;
    static constexpr oxa::ClassId Class = class_id::KeyboardInputManager;
    static constexpr auto Filter = &Input::keyboard;
    static constexpr uint32_t Read = 0x20b;
    static constexpr uint32_t Switch = 0x208;
    static constexpr uint32_t StartRequests = 3;
    static ResultCode Start(Interface& object, Client& client) { return object.RegisterClient(&client, {}); }
    static ResultCode Stop(Interface& object, Client& client) { return object.UnregisterClient(&client); }
    static sim::Bytes Record() { return Input::Key(0x10); }
    static void OnRecord(Client& client, std::function<void()> hook) { client.onKey = std::move(hook); }
};

struct Mouse {
    using Interface = secure_mouse::IMouseManager;
    using Client = MouseHandler;
    static constexpr oxa::ClassId Class = class_id::MouseManager;
    static constexpr auto Filter = &Input::mouse;
    static constexpr uint32_t Read = 0x1fd;
    static constexpr uint32_t Switch = 0x1f5;
    static constexpr uint32_t StartRequests = 1;
    static ResultCode Start(Interface& object, Client& client) { return object.StartMouseCapture(&client); }
    static ResultCode Stop(Interface& object, Client& client) { return object.StopMouseCapture(&client); }
    static sim::Bytes Record() { return Input::Mouse(0, 0, 1, 1); }
    static void OnRecord(Client& client, std::function<void()> hook) { client.onData = std::move(hook); }
};

struct Touch {
    using Interface = secure_touch::ISecureTouch;
    using Client = TouchHandler;
    static constexpr oxa::ClassId Class = class_id::SecureTouch;
    static constexpr auto Filter = &Input::touch;
    static constexpr uint32_t Read = 0x6b8;
    static constexpr uint32_t Switch = 0x6b6;
    static constexpr uint32_t StartRequests = 3;
    static ResultCode Start(Interface& object, Client& client) { return object.StartTouchCapture({80, 60}, &client); }
    static ResultCode Stop(Interface& object, Client& client) { return object.StopTouchCapture(&client); }
    static sim::Bytes Record() { return Input::Touch({}); }
    static void OnRecord(Client& client, std::function<void()> hook) { client.onTouch = std::move(hook); }
};

template <class Device>
class CaptureTest : public InputTest {
protected:
    ResultCode Start() { return Device::Start(*object, client); }
    ResultCode Stop() { return Device::Stop(*object, client); }
    void Renew() { ASSERT_OK(host.Create(Device::Class, object)); }

    void ExpectCapturing() {
        ASSERT_TRUE(filter.IsCapturing());
        EXPECT_EQ(client.References(), 1u);
        EXPECT_EQ(Deliver(filter, {Device::Record()}).size(), 1u);
    }

    void ExpectIdle() {
        EXPECT_FALSE(filter.IsCapturing());
        EXPECT_EQ(client.References(), 0u);
        EXPECT_EQ(filter.IdleReads(), 0u);
    }

    /// Sees `thread` wait for a lock of the library's that another thread holds.
    sim::ScopedImport WatchLockWaits(const std::atomic<DWORD>& thread, std::atomic<bool>& waits) {
        return SIM_REPLACE(library.Module(), EnterCriticalSection, [&thread, &waits](auto original, auto section) {
            if (GetCurrentThreadId() != thread)
                return original(section);
            if (!TryEnterCriticalSection(section)) {
                waits = true;
                original(section);
            }
        });
    }

    /// Sees `thread` wait, without a time-out, for something that another thread signals.
    sim::ScopedImport WatchWaits(const std::atomic<DWORD>& thread, std::atomic<bool>& waits) {
        return SIM_REPLACE(
            library.Module(), WaitForSingleObject, [&thread, &waits](auto original, HANDLE object, DWORD timeout) {
                if (GetCurrentThreadId() == thread && timeout == INFINITE && original(object, 0) == WAIT_TIMEOUT)
                    waits = true;
                return original(object, timeout);
            });
    }

    sim::InputFilter& filter = input.*Device::Filter;
    typename Device::Client client{log};
    oxa::objptr_t<typename Device::Interface> object = host.Create<typename Device::Interface>(Device::Class);
};

using Devices = testing::Types<Keyboard, Mouse, Touch>;
TYPED_TEST_SUITE(CaptureTest, Devices);

TYPED_TEST(CaptureTest, AStartThatTheDriverRefusesIsRolledBack) {
    const auto attempt = [&] {
        const ResultCode code = this->Start();
        EXPECT_EQ(code != 0, this->driver.failure.HasStruck());
        if (code != 0)
            this->ExpectIdle();
    };
    EXPECT_EQ(this->FailEachInTurn(this->driver.failure, attempt), TypeParam::StartRequests);
    this->ExpectCapturing();
}

TYPED_TEST(CaptureTest, AStartWithoutMemoryIsRolledBack) {
    // The touch reader allocates too, so a failure that has struck need not have struck the start.
    const auto refuse = [&](uint32_t nth) {
        this->heap.failure.Arm(nth);
        const ResultCode code = this->Start();
        this->heap.failure.Arm(0);
        return code;
    };
    uint32_t nth = 1;
    for (; refuse(nth) != 0; ++nth)
        this->ExpectIdle();
    EXPECT_GT(nth, 2u);
    this->ExpectCapturing();
}

TYPED_TEST(CaptureTest, AStartWithoutAThreadIsRolledBack) {
    {
        const auto refuse = SIM_REPLACE(this->library.Module(), _beginthreadex, [](auto...) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return uintptr_t{0};
        });
        EXPECT_CODE(this->Start(), 0x80000041);
        this->ExpectIdle();

        // When the way back fails too, the release makes up for it.
        this->driver.Fail(TypeParam::Switch, E_FAIL, 2, 1);
        EXPECT_CODE(this->Start(), 0x80000041);
        this->Renew();
        this->ExpectIdle();
    }
    ASSERT_OK(this->Start());
    this->ExpectCapturing();
}

TYPED_TEST(CaptureTest, AStopThatTheDriverRefusesCanBeRepeated) {
    ASSERT_OK(this->Start());
    this->driver.Fail(TypeParam::Switch, E_ACCESSDENIED, 1);
    EXPECT_CODE(this->Stop(), 0x80000045);
    EXPECT_OK(this->Stop());
    this->ExpectIdle();
}

TYPED_TEST(CaptureTest, AFailedWaitForTheReaderStillFreesTheDevice) {
    ASSERT_OK(this->Start());
    {
        const auto refuse =
            SIM_REPLACE(this->library.Module(), WaitForSingleObject, [](auto...) -> DWORD { return WAIT_ABANDONED; });
        EXPECT_CODE(this->Stop(), 0x80010106);
    }
    EXPECT_FALSE(this->filter.IsCapturing());
    this->object.reset();
    this->ExpectIdle();
}

TYPED_TEST(CaptureTest, TheReleaseFreesTheDeviceEvenIfTheDriverRefusesAtFirst) {
    for (const uint32_t refusals : {0, 1, 6}) {
        ASSERT_OK(this->Start());
        this->ExpectCapturing();
        this->driver.Fail(TypeParam::Switch, E_FAIL, refusals);
        this->Renew();
        this->ExpectIdle();
    }
}

TYPED_TEST(CaptureTest, AClientsExceptionDoesNotEndTheReader) {
    this->log.throwAfterWriting = true;
    ASSERT_OK(this->Start());
    EXPECT_EQ(this->Deliver(this->filter, {TypeParam::Record(), TypeParam::Record()}).size(), 2u);
}

// Two objects of one device share its switch, and only switching off ends a read. A read of the stopping one's reader
// that reaches the driver only after its switch-off must not find the device switched on again by the other.
TYPED_TEST(CaptureTest, AStopEndsItsReaderWhileAnotherObjectStartsOnTheSameDevice) {
    std::atomic<bool> switchedOff = false;
    std::atomic<bool> switchedOnAgain = false;
    const auto switchHandler = std::make_shared<sim::Driver::Handler>();
    *switchHandler = this->driver.On(TypeParam::Switch, [&, switchHandler](sim::Exchange& exchange) {
        const HRESULT hr = (*switchHandler)(exchange);
        if (exchange.U8(16) == 0)
            switchedOff = true;
        else if (switchedOff)
            switchedOnAgain = true;
        return hr;
    });

    std::atomic<DWORD> starter = 0;
    std::atomic<bool> startWaits = false;
    const sim::ScopedImport watch = this->WatchLockWaits(starter, startWaits);

    // The first read is on its way to the driver until the other object starts, or waits to start.
    std::atomic<bool> held = true;
    std::atomic<bool> arrived = false;
    const auto readHandler = std::make_shared<sim::Driver::Handler>();
    *readHandler = this->driver.On(TypeParam::Read, [&, readHandler](sim::Exchange& exchange) {
        if (held.exchange(false)) {
            EXPECT_TRUE(WaitUntil([&] { return switchedOnAgain || startWaits; }));
            arrived = true;
        }
        return (*readHandler)(exchange);
    });

    std::atomic<bool> stopped = false;
    const Watchdog watchdog([&]() -> std::string {
        // Both reads wait with the device on and nothing to come: the stop can never end.
        if (arrived && !stopped && this->filter.IsCapturing() && this->filter.IdleReads() == 2)
            return "a stop waits for its reader's read while another object captures the device\n";
        return {};
    });

    ASSERT_OK(this->Start());
    ASSERT_TRUE(WaitUntil([&] { return !held; }));
    std::jthread stopping([&] {
        EXPECT_OK(this->Stop());
        stopped = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return switchedOff.load(); }));

    typename TypeParam::Client otherClient(this->log);
    const auto other = this->host.template Create<typename TypeParam::Interface>(TypeParam::Class);
    std::jthread starting([&] {
        starter = GetCurrentThreadId();
        EXPECT_OK(TypeParam::Start(*other, otherClient));
    });
    starting.join();
    stopping.join();
    EXPECT_EQ(this->client.References(), 0u);
    ASSERT_TRUE(this->filter.IsCapturing());
    EXPECT_EQ(this->Deliver(this->filter, {TypeParam::Record()}).size(), 1u);
    EXPECT_EQ(otherClient.References(), 1u);
    EXPECT_OK(TypeParam::Stop(*other, otherClient));
    this->ExpectIdle();
}

// Two threads of the host stop the same client while the reader is in its call: neither stop returns before that call
// has, since the host may free what the client uses once its stop has returned.
TYPED_TEST(CaptureTest, ASecondStopOnAnotherHostThreadWaitsForTheRunningCallToo) {
    ASSERT_OK(this->Start());
    std::atomic<bool> inCall = false;
    std::atomic<bool> release = false;
    TypeParam::OnRecord(this->client, [&] {
        if (inCall.exchange(true))
            return;
        EXPECT_TRUE(WaitUntil([&] { return release.load(); }));
    });
    std::atomic<DWORD> first = 0;
    std::atomic<DWORD> second = 0;
    std::atomic<bool> firstWaits = false;
    std::atomic<bool> secondWaits = false;
    const auto watch =
        SIM_REPLACE(this->library.Module(), WaitForSingleObject, [&](auto original, HANDLE object, DWORD timeout) {
            const DWORD thread = GetCurrentThreadId();
            if ((thread == first || thread == second) && timeout == INFINITE && original(object, 0) == WAIT_TIMEOUT)
                (thread == first ? firstWaits : secondWaits) = true;
            return original(object, timeout);
        });
    std::atomic<bool> secondLocks = false;
    const sim::ScopedImport locks = this->WatchLockWaits(second, secondLocks);
    this->filter.Post(TypeParam::Record());
    ASSERT_TRUE(WaitUntil([&] { return inCall.load(); }));

    std::atomic<ResultCode> firstStop = result::Unexpected;
    std::atomic<bool> secondReturned = false;
    std::jthread firstStopper([&] {
        first = GetCurrentThreadId();
        firstStop = this->Stop();
    });
    ASSERT_TRUE(WaitUntil([&] { return firstWaits.load(); }));
    std::jthread secondStopper([&] {
        second = GetCurrentThreadId();
        (void)this->Stop();
        secondReturned = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return secondWaits || secondLocks || secondReturned; }));
    EXPECT_FALSE(secondReturned) << "the second stop returned while the client's call still ran";
    release = true;
    firstStopper.join();
    secondStopper.join();
    EXPECT_OK(firstStop);
    this->ExpectIdle();
}

template <class Device>
using SharedCaptureTest = CaptureTest<Device>;
using SharedDevices = testing::Types<Keyboard, Mouse>;
TYPED_TEST_SUITE(SharedCaptureTest, SharedDevices);

TYPED_TEST(SharedCaptureTest, AStartAfterAFailedStopKeepsTheOneReader) {
    ASSERT_OK(this->Start());
    this->driver.Fail(TypeParam::Switch, E_FAIL, 1);
    EXPECT_CODE(this->Stop(), 0x8000004b);
    ASSERT_OK(this->Start());
    this->ExpectCapturing();
    EXPECT_OK(this->Stop());
    this->ExpectIdle();
}

TYPED_TEST(SharedCaptureTest, AReaderThatTheDriverFailsGivesTheDeviceBackUntilTheNextStart) {
    ASSERT_OK(this->Start());
    // The first switch back is refused, so the reader has to try again.
    this->driver.Fail(TypeParam::Switch, E_FAIL, 1);
    this->filter.Post(TypeParam::Record());
    this->filter.Post(TypeParam::Record());
    this->filter.Post(TypeParam::Record(), E_FAIL);
    ASSERT_TRUE(WaitUntil([&] { return !this->filter.IsCapturing(); }));
    EXPECT_EQ(this->log.Take().size(), 2u);

    typename TypeParam::Client other(this->log);
    ASSERT_OK(TypeParam::Start(*this->object, other));
    EXPECT_EQ(this->Deliver(this->filter, {TypeParam::Record()}).size(), 2u);
    EXPECT_OK(TypeParam::Stop(*this->object, other));
    EXPECT_OK(this->Stop());
    this->ExpectIdle();
}

TYPED_TEST(SharedCaptureTest, AStopOnAnotherThreadWaitsForItsClientsCallAndNoRecordFollowsIt) {
    typename TypeParam::Client second(this->log);
    ASSERT_OK(this->Start());
    ASSERT_OK(TypeParam::Start(*this->object, second));

    std::atomic<DWORD> stopper = 0;
    std::atomic<bool> queued = false;
    std::atomic<bool> stopWaits = false;
    std::atomic<bool> stopped = false;
    std::atomic<uint32_t> callsAfterTheStop = 0;
    const sim::ScopedImport watch = this->WatchWaits(stopper, stopWaits);
    std::atomic<bool> started = false;
    std::atomic<bool> launched = false;
    std::jthread stopping;
    TypeParam::OnRecord(this->client, [&] {
        if (stopped)
            ++callsAfterTheStop;
        if (started.exchange(true))
            return;
        ASSERT_TRUE(WaitUntil([&] { return queued.load(); }));
        stopping = std::jthread([&] {
            stopper = GetCurrentThreadId();
            EXPECT_OK(this->Stop());
            stopped = true;
        });
        launched = true;
        // The call goes on until the stop waits for it, or has returned while it is still being made.
        ASSERT_TRUE(WaitUntil([&] { return stopWaits || stopped; }));
        if (stopped)
            ++callsAfterTheStop;
    });
    for (int record = 0; record < 3; ++record)
        this->filter.Post(TypeParam::Record());
    queued = true;

    ASSERT_TRUE(WaitUntil([&] { return stopped && launched; }));
    stopping.join();
    ASSERT_TRUE(WaitUntil([&] { return this->filter.IdleReads() == 1; }));
    EXPECT_EQ(callsAfterTheStop, 0u);
    EXPECT_EQ(this->client.References(), 0u);
    EXPECT_OK(TypeParam::Stop(*this->object, second));
    this->ExpectIdle();
}

TYPED_TEST(SharedCaptureTest, CaptureIsOnForEachOfManyRacingClients) {
    const auto comeAndGo = [&] {
        typename TypeParam::Client own(this->log);
        for (int round = 0; round < 40; ++round) {
            EXPECT_OK(TypeParam::Start(*this->object, own));
            this->filter.Post(TypeParam::Record());
            EXPECT_TRUE(this->filter.IsCapturing());
            EXPECT_OK(TypeParam::Stop(*this->object, own));
            std::this_thread::yield();
        }
    };
    { const std::jthread threads[] = {std::jthread(comeAndGo), std::jthread(comeAndGo), std::jthread(comeAndGo)}; }
    this->ExpectIdle();
}

} // namespace
