// A client that lets the last reference to a capture go inside one of its calls is called no more once that release has
// returned, although the destruction goes on elsewhere: neither by the rest of the pass it was made in, nor by what the
// driver had queued. What was not delivered stays uncommitted in the driver.

#include "support/library_test.h"
#include "support/wait.h"

#include "sim/driver/change_database.h"
#include "sim/driver/input.h"
#include "sim/windows/services.h"

#include <zorv/driver_connection.h>
#include <zorv/file_monitor.h>
#include <zorv/secure_input.h>

#include <mutex>

namespace {

using namespace zorv;
using sim::ChangeDatabase;
using sim::Input;

/// The calls that the clients of one capture get, before and after the first of them lets the capture go.
struct Calls {
    /// Runs in the first call, once the records have been queued.
    std::function<void()> letGo;
    std::atomic<bool> queued = false;
    std::atomic<bool> released = false;
    std::atomic<uint32_t> before = 0;
    std::atomic<uint32_t> after = 0;

    ResultCode Made() {
        if (released) {
            ++after;
            return result::Ok;
        }
        if (++before == 1) {
            EXPECT_TRUE(WaitUntil([&] { return queued.load(); }));
            letGo();
            released = true;
        }
        return result::Ok;
    }
};

class Client : public sim::ScopedObject<secure_keyboard::IInputClient, secure_mouse::IMouseDataHandler,
                                        secure_touch::ISecureTouchHandler, ISubscriber> {
public:
    explicit Client(Calls& calls) : m_calls(calls) {}

    ResultCode OXA_CALL OnKeyDown(const secure_keyboard::KeyboardEvent*) override { return m_calls.Made(); }
    ResultCode OXA_CALL OnKeyUp(const secure_keyboard::KeyboardEvent*) override { return m_calls.Made(); }
    ResultCode OXA_CALL OnMouseData(int32_t, int32_t, uint16_t) override { return m_calls.Made(); }
    ResultCode OXA_CALL OnCaptureEnded() override { return m_calls.Made(); }
    ResultCode OXA_CALL OnTouch(const secure_touch::TouchEvent*) override { return m_calls.Made(); }
    ResultCode OXA_CALL NotifyChanges(const ChangeRecord*, uint32_t) override { return m_calls.Made(); }
    ResultCode OXA_CALL NotifyReset() override { return m_calls.Made(); }
    ResultCode OXA_CALL NotifyOther() override { return m_calls.Made(); }

private:
    Calls& m_calls;
};

class ReleaseInsideCall : public LibraryTest {
public:
    ReleaseInsideCall() {
        services.states = {{L"zqkbdflt", SERVICE_RUNNING}, {L"zqmouflt", SERVICE_RUNNING}};
        host.Service<IDriverConnection>();
    }
    ~ReleaseInsideCall() override { EXPECT_EQ(services.OpenHandles(), 0); }

    using LibraryTest::host;

    sim::Input& input = driver.Use<sim::Input>();
    ChangeDatabase& database = driver.Use<ChangeDatabase>();
    sim::Services services{library.Module()};
    Calls calls;
    /// Called after `first` in each pass, where the capture has two clients.
    Client first{calls};
    Client second{calls};
};

/// Two clients, the first of which gets each key first; four keys.
struct Keyboard {
    using Interface = secure_keyboard::IInputManager;
    static constexpr oxa::ClassId Class = class_id::KeyboardInputManager;
    static void Start(ReleaseInsideCall& test, Interface& object) {
        ASSERT_OK(object.RegisterClient(&test.first, {}));
        ASSERT_OK(object.RegisterClient(&test.second, {}));
    }
    static void Queue(ReleaseInsideCall& test) {
        for (uint16_t key = 0x10; key < 0x14; ++key)
            test.input.keyboard.Post(Input::Key(key));
    }
    static bool Holds(const ReleaseInsideCall& test) { return test.input.keyboard.IsCapturing(); }
    static void Finish(ReleaseInsideCall&) {}
};

/// Two handlers and three moves; the end of the capture is a call too.
struct Mouse {
    using Interface = secure_mouse::IMouseManager;
    static constexpr oxa::ClassId Class = class_id::MouseManager;
    static void Start(ReleaseInsideCall& test, Interface& object) {
        ASSERT_OK(object.StartMouseCapture(&test.first));
        ASSERT_OK(object.StartMouseCapture(&test.second));
    }
    static void Queue(ReleaseInsideCall& test) {
        for (int32_t x = 1; x <= 3; ++x)
            test.input.mouse.Post(Input::Mouse(0, 0, x, 1));
    }
    static bool Holds(const ReleaseInsideCall& test) { return test.input.mouse.IsCapturing(); }
    static void Finish(ReleaseInsideCall&) {}
};

/// One handler; a batch of three touches, and two batches more.
struct Touch {
    using Interface = secure_touch::ISecureTouch;
    static constexpr oxa::ClassId Class = class_id::SecureTouch;
    static void Start(ReleaseInsideCall& test, Interface& object) {
        ASSERT_OK(object.StartTouchCapture({80, 60}, &test.first));
    }
    static void Queue(ReleaseInsideCall& test) {
        test.input.touch.Post(Input::Touch({}).Append(Input::Touch({})).Append(Input::Touch({})));
        test.input.touch.Post(Input::Touch({}));
        test.input.touch.Post(Input::Touch({}));
    }
    static bool Holds(const ReleaseInsideCall& test) { return test.input.touch.IsCapturing(); }
    static void Finish(ReleaseInsideCall&) {}
};

/// One subscriber; three batches. None is committed: not even the first, whose notification the release ended, although
/// it reached every subscriber.
struct FileChanges {
    using Interface = IFileMonitor088;
    static constexpr oxa::ClassId Class = class_id::FileMonitor088;
    static void Start(ReleaseInsideCall& test, Interface& object) {
        ASSERT_OK(test.host.Service<ISubscriberRegistry>()->Add(&test.first));
        ASSERT_OK(object.Control(ServiceRequest::Start));
    }
    static void Queue(ReleaseInsideCall& test) {
        for (uint64_t file = 1; file <= 3; ++file)
            test.database.Queue(ChangeDatabase::Batch(1, file));
    }
    static bool Holds(const ReleaseInsideCall& test) { return test.database.IsOpen(); }
    static void Finish(ReleaseInsideCall& test) {
        EXPECT_EQ(test.database.Commits(), std::vector<uint32_t>{});
        EXPECT_OK(test.host.Service<ISubscriberRegistry>()->Remove(&test.first));
    }
};

/// Two subscribers in the list, like the two clients of a keyboard: the rest of the list's pass is a call too.
struct FileChangesToTwo : FileChanges {
    static void Start(ReleaseInsideCall& test, Interface& object) {
        ASSERT_OK(test.host.Service<ISubscriberRegistry>()->Add(&test.second));
        FileChanges::Start(test, object);
    }
    static void Finish(ReleaseInsideCall& test) {
        FileChanges::Finish(test);
        EXPECT_OK(test.host.Service<ISubscriberRegistry>()->Remove(&test.second));
    }
};

template <class Capture>
using ReleaseInsideCallTest = ReleaseInsideCall;
using Captures = testing::Types<Keyboard, Mouse, Touch, FileChanges, FileChangesToTwo>;
TYPED_TEST_SUITE(ReleaseInsideCallTest, Captures);

TYPED_TEST(ReleaseInsideCallTest, NoCallFollowsTheRelease) {
    auto object = this->host.template Create<typename TypeParam::Interface>(TypeParam::Class);
    this->calls.letGo = [&] { object.reset(); };
    TypeParam::Start(*this, *object);
    if (this->HasFatalFailure())
        return;
    TypeParam::Queue(*this);
    this->calls.queued = true;

    ASSERT_TRUE(WaitUntil([&] { return this->calls.released.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return !TypeParam::Holds(*this); }));
    this->host.locator.ReleaseSharedObjects();
    // The destruction elsewhere holds the module until it has waited for the reader.
    EXPECT_TRUE(WaitUntil([&] { return this->library.CanUnload(); }));
    EXPECT_EQ(this->calls.before, 1u);
    EXPECT_EQ(this->calls.after, 0u);
    EXPECT_EQ(this->first.References(), 0u);
    EXPECT_EQ(this->second.References(), 0u);
    TypeParam::Finish(*this);
}

/// A subscriber that knows which listener calls it. As the host's own, it lets one notification through at a time, as
/// the library's list does.
class Sink : public sim::ScopedObject<ISubscriber> {
public:
    std::function<void()> onChanges;
    /// Called when a notification waits for another to end; only where the sink serialises.
    std::function<void()> onWait;
    bool serialises = false;

    ResultCode OXA_CALL NotifyChanges(const ChangeRecord*, uint32_t) override {
        std::unique_lock lock(m_lock, std::defer_lock);
        if (serialises && !lock.try_lock()) {
            onWait();
            lock.lock();
        }
        onChanges();
        return result::Ok;
    }
    ResultCode OXA_CALL NotifyReset() override { return result::Ok; }
    ResultCode OXA_CALL NotifyOther() override { return result::Ok; }

private:
    std::mutex m_lock;
};

/// True where the monitors are given a subscriber of the host's own in place of the library's list, so that nothing of
/// the list's own can stop a notification.
class MonitorsOfOneSubscriber : public ReleaseInsideCall, public testing::WithParamInterface<bool> {};

// Two monitors notify the same subscriber, so one's listener waits while the other's notification runs. A release of
// both inside that notification ends the waiting listener's calls too: the batch that it holds is not delivered once
// the release has returned. Neither batch is committed.
TEST_P(MonitorsOfOneSubscriber, ReleasedInsideANotificationOfOneOfThemCallNoMore) {
    const bool hostsOwn = GetParam();
    Sink sink;
    sink.serialises = hostsOwn;
    if (hostsOwn)
        host.locator.Publish(ISubscriber::Id, sink);
    else
        ASSERT_OK(host.Service<ISubscriberRegistry>()->Add(&sink));
    oxa::objptr_t<IFileMonitor088> monitors[] = {host.Create<IFileMonitor088>(class_id::FileMonitor088),
                                                 host.Create<IFileMonitor088>(class_id::FileMonitor088)};

    std::atomic<DWORD> notifier = 0;
    std::atomic<bool> listenerWaits = false;
    std::atomic<bool> releaseReturned = false;
    std::atomic<uint32_t> callsAfterTheRelease = 0;
    sink.onWait = [&] { listenerWaits = true; };
    sink.onChanges = [&] {
        if (releaseReturned) {
            ++callsAfterTheRelease;
            return;
        }
        if (notifier != 0)
            return;
        notifier = GetCurrentThreadId();
        // The other listener is the only one that reads now.
        database.Queue(ChangeDatabase::Batch(1, 2));
        ASSERT_TRUE(WaitUntil([&] { return listenerWaits.load(); }));
        for (auto& monitor : monitors)
            monitor.reset();
        releaseReturned = true;
    };
    // Sees the other listener, with its batch, wait for a lock of the library's that this notification holds.
    const auto watch = SIM_REPLACE(library.Module(), EnterCriticalSection, [&](auto original, auto section) {
        if (notifier == 0 || GetCurrentThreadId() == notifier || releaseReturned)
            return original(section);
        if (!TryEnterCriticalSection(section)) {
            listenerWaits = true;
            original(section);
        }
    });
    for (auto& monitor : monitors)
        ASSERT_OK(monitor->Control(ServiceRequest::Start));
    database.Queue(ChangeDatabase::Batch(1, 1));

    ASSERT_TRUE(WaitUntil([&] { return releaseReturned.load(); }));
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
    EXPECT_EQ(callsAfterTheRelease, 0u);
    EXPECT_EQ(database.Commits(), std::vector<uint32_t>{});
    if (hostsOwn)
        host.locator.Withdraw(ISubscriber::Id);
}

INSTANTIATE_TEST_SUITE_P(, MonitorsOfOneSubscriber, testing::Bool(),
                         [](const auto& info) { return info.param ? "HostsOwn" : "TheList"; });

// Monitors of different subscribers do not wait for one another's notifications: inside one's notification the other
// still notifies, and may be stopped there, which waits for its listener.
TEST_F(ReleaseInsideCall, MonitorsOfDifferentSubscribersNotifyAtOnce) {
    Sink ours;
    Sink hosts;
    ASSERT_OK(host.Service<ISubscriberRegistry>()->Add(&ours));
    auto monitor = host.Create<IFileMonitor088>(class_id::FileMonitor088);
    host.locator.Publish(ISubscriber::Id, hosts);
    auto other = host.Create<IFileMonitor088>(class_id::FileMonitor088);

    std::atomic<bool> inOurs = false;
    std::atomic<bool> otherStarted = false;
    std::atomic<bool> otherNotified = false;
    std::atomic<bool> stopped = false;
    hosts.onChanges = [&] { otherNotified = true; };
    ours.onChanges = [&] {
        if (stopped)
            return;
        inOurs = true;
        EXPECT_TRUE(WaitUntil([&] { return otherStarted.load(); }));
        // The other listener is the only one that reads now.
        database.Queue(ChangeDatabase::Batch(1, 2));
        EXPECT_TRUE(WaitUntil([&] { return otherNotified.load(); }));
        EXPECT_OK(other->Control(ServiceRequest::Stop));
        stopped = true;
    };
    // Only our monitor runs when the first batch comes, so that it is the one that reads it.
    ASSERT_OK(monitor->Control(ServiceRequest::Start));
    database.Queue(ChangeDatabase::Batch(1, 1));
    ASSERT_TRUE(WaitUntil([&] { return inOurs.load(); }));
    ASSERT_OK(other->Control(ServiceRequest::Start));
    otherStarted = true;

    ASSERT_TRUE(WaitUntil([&] { return stopped.load(); }));
    EXPECT_OK(monitor->Control(ServiceRequest::Stop));
    monitor.reset();
    other.reset();
    host.locator.Withdraw(ISubscriber::Id);
    EXPECT_OK(host.Service<ISubscriberRegistry>()->Remove(&ours));
    EXPECT_EQ(database.Commits(), (std::vector<uint32_t>{1, 1}));
}

} // namespace
