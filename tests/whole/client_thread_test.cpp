// Inside a call that the library makes into a client, the client may hold what a handler on a loop thread waits for,
// or the teardown of the interceptor back end may wait for that very call. There a last release of an interceptor
// never waits for the teardown, and an interceptor created while one is going on is refused; a removal of a handler's
// filters does not wait for the handler's call on another thread, nor a last release of a capture or a monitor for its
// reader or listener: the host goes on.

#include "support/interception_test.h"
#include "support/wait.h"
#include "support/watchdog.h"

#include "sim/driver/change_database.h"
#include "sim/driver/input.h"
#include "sim/driver/offline_log.h"
#include "sim/windows/import_replacement.h"
#include "sim/windows/services.h"

#include <zorv/driver_connection.h>
#include <zorv/event_enumerator.h>
#include <zorv/file_monitor.h>
#include <zorv/secure_input.h>

#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace zorv;
using sim::ChangeDatabase;

struct Row {
    /// The thread on which the library calls the client.
    const char* thread;
    /// What the client does in that call.
    const char* scene;

    friend void PrintTo(const Row& row, std::ostream* stream) { *stream << row.thread << " / " << row.scene; }
};

/// "release": the client releases the last interceptor while a handler on a loop thread waits for what the call holds.
/// "create": a handler on a loop thread has released the last interceptor and waits for what the call holds, while the
/// teardown waits for that handler; the client creates an interceptor. "create while a host thread ends the back end":
/// another thread of the host releases the last interceptor, and its teardown waits for the call. "remove the waiting
/// handler's filters": the client removes the filters of the handler that waits for what the call holds; the removal
/// ends the handler's calls but cannot wait for the one that runs. "release the waiting mouse capture", "...
/// file-change monitor": the mouse's reader, or the monitor's listener through a subscriber, waits for what the call
/// holds, and the client releases that capture or monitor. (A second monitor would wait for the change notification's
/// own at the gate they share.) "stop the waiting file-change monitor": the same monitor's listener, and the client
/// stops it; inside a change notification of the same gate a stop is refused, which stays so.
const Row Rows[] = {
    {"keystroke", "release"},
    {"keystroke", "create"},
    {"change notification", "release"},
    {"change notification", "create"},
    {"subscriber pass", "release"},
    {"subscriber pass", "create"},
    {"update notice", "release"},
    {"update notice", "create"},
    {"update notice", "create while a host thread ends the back end"},
    {"blocking event", "release"},
    {"blocking event", "create"},
    {"postponed call", "release"},
    {"postponed call", "create"},
    {"keystroke", "remove the waiting handler's filters"},
    {"change notification", "remove the waiting handler's filters"},
    {"update notice", "remove the waiting handler's filters"},
    {"blocking event", "remove the waiting handler's filters"},
    {"postponed call", "remove the waiting handler's filters"},
    {"keystroke", "release the waiting mouse capture"},
    {"change notification", "release the waiting mouse capture"},
    {"update notice", "release the waiting mouse capture"},
    {"blocking event", "release the waiting mouse capture"},
    {"postponed call", "release the waiting mouse capture"},
    {"keystroke", "release the waiting file-change monitor"},
    {"update notice", "release the waiting file-change monitor"},
    {"blocking event", "release the waiting file-change monitor"},
    {"postponed call", "release the waiting file-change monitor"},
    {"update notice", "release the waiting keyboard capture"},
    {"blocking event", "release the waiting keyboard capture"},
    {"postponed call", "release the waiting keyboard capture"},
    {"keystroke", "release the waiting mouse capture while memory and threads run short"},
    {"blocking event", "release the waiting mouse capture while memory and threads run short"},
    {"keystroke", "release the waiting file-change monitor while memory and threads run short"},
    {"blocking event", "release the waiting file-change monitor while memory and threads run short"},
    // Stops, unregistrations and starts of a capture inside another object's client call (`CaptureStop`).
    {"keystroke", "stop the waiting mouse capture"},
    {"change notification", "stop the waiting mouse capture"},
    {"update notice", "stop the waiting mouse capture"},
    {"blocking event", "stop the waiting mouse capture"},
    {"postponed call", "stop the waiting mouse capture"},
    {"change notification", "unregister the waiting keyboard client"},
    {"update notice", "unregister the waiting keyboard client"},
    {"blocking event", "unregister the waiting keyboard client"},
    {"postponed call", "unregister the waiting keyboard client"},
    {"keystroke", "stop the waiting touch capture"},
    {"change notification", "stop the waiting touch capture"},
    {"update notice", "stop the waiting touch capture"},
    {"blocking event", "stop the waiting touch capture"},
    {"postponed call", "stop the waiting touch capture"},
    {"keystroke", "stop the waiting mouse capture and start it again"},
    {"blocking event", "stop the waiting mouse capture and start it again"},
    {"update notice", "unregister the waiting keyboard client and register another"},
    {"blocking event", "stop the waiting mouse capture and start it again from a host thread"},
    {"postponed call", "unregister the waiting keyboard client and register another from a host thread"},
    {"blocking event", "a host thread stops the waiting mouse capture, and the call starts it again"},
    {"update notice", "a host thread unregisters the waiting keyboard client, and the call registers another"},
    {"keystroke", "a host thread stops the waiting touch capture, and the call stops it too"},
    {"keystroke", "start another mouse capture beside the waiting one"},
    {"blocking event", "register another keyboard client beside the waiting one"},
    // Stops of a monitor inside another object's client call.
    {"keystroke", "stop the waiting file-change monitor"},
    {"update notice", "stop the waiting file-change monitor"},
    {"blocking event", "stop the waiting file-change monitor"},
    {"postponed call", "stop the waiting file-change monitor"},
};

/// A client of the captures whose first call runs `call`.
class CalledClient : public sim::ScopedObject<secure_keyboard::IInputClient, ISubscriber> {
public:
    ResultCode OXA_CALL OnKeyDown(const secure_keyboard::KeyboardEvent*) override { return Reached(); }
    ResultCode OXA_CALL OnKeyUp(const secure_keyboard::KeyboardEvent*) override { return Reached(); }
    ResultCode OXA_CALL NotifyChanges(const ChangeRecord*, uint32_t) override { return Reached(); }
    ResultCode OXA_CALL NotifyReset() override { return Reached(); }
    ResultCode OXA_CALL NotifyOther() override { return Reached(); }

    ResultCode Reached() {
        if (call && !m_ran.exchange(true)) {
            call();
            returned = true;
        }
        return result::Ok;
    }

    std::function<void()> call;
    std::atomic<bool> returned = false;

private:
    std::atomic<bool> m_ran = false;
};

/// A client of a keyboard or mouse capture or a subscriber of a monitor whose first call runs `call`.
class WaitingClient : public sim::ScopedObject<secure_keyboard::IInputClient, secure_mouse::IMouseDataHandler,
                                               secure_touch::ISecureTouchHandler, ISubscriber> {
public:
    ResultCode OXA_CALL OnKeyDown(const secure_keyboard::KeyboardEvent*) override { return Reached(); }
    ResultCode OXA_CALL OnKeyUp(const secure_keyboard::KeyboardEvent*) override { return Reached(); }
    ResultCode OXA_CALL OnMouseData(int32_t, int32_t, uint16_t) override { return Reached(); }
    ResultCode OXA_CALL OnCaptureEnded() override { return result::Ok; }
    ResultCode OXA_CALL OnTouch(const secure_touch::TouchEvent*) override { return Reached(); }
    ResultCode OXA_CALL NotifyChanges(const ChangeRecord*, uint32_t) override { return Reached(); }
    ResultCode OXA_CALL NotifyReset() override { return Reached(); }
    ResultCode OXA_CALL NotifyOther() override { return Reached(); }

    ResultCode Reached() {
        ++calls;
        if (released)
            ++late;
        if (call && !m_ran.exchange(true))
            call();
        return result::Ok;
    }

    std::function<void()> call;
    /// Set once the release has returned; the calls that begin after it.
    std::atomic<bool> released = false;
    std::atomic<uint32_t> late = 0;
    std::atomic<uint32_t> calls = 0;

private:
    std::atomic<bool> m_ran = false;
};

/// An observer of the host's own.
class HostObserver : public sim::ScopedObject<oxa::IUpdateObserver> {
public:
    ResultCode OXA_CALL OnUpdate(const oxa::UpdateInfo&) override { return result::Ok; }
    ResultCode OXA_CALL Reserved3() override { return result::Ok; }
    ResultCode OXA_CALL Reserved5() override { return result::Ok; }
};

class ClientBuildTest : public InterceptionTest {
protected:
    ClientBuildTest() {
        driver.Use<sim::OfflineLog>();
        host.environment.Set(L"Data", L"C:\\data");
        zorv::ConfigurationData file;
        file.systems.push_back(sim::CurrentSystem(1));
        host.configuration.Store(L"C:\\data\\zorvpp.xms", file);
    }

    /// A client whose interceptor has gone while an event enumerator keeps the back end's observer of updates.
    Client& KeepTheObserverOfAGoneBackEnd(oxa::objptr_t<IEventEnumerator>& enumerator) {
        Client& kept = NewClient();
        EXPECT_OK(kept.interceptor->DisableOfflineLog(enumerator.put()));
        kept.interceptor.reset();
        EXPECT_TRUE(WaitUntil([&] { return host.threadManager.RunningThreads() == 0; }));
        return kept;
    }

    Watchdog watchdog{"an interceptor created inside an update notice while another thread builds the back end"};
};

/// Where the library calls `client`, and what another thread of the host waits for while that call runs.
class Caller {
public:
    virtual ~Caller() = default;
    virtual void Begin() = 0;
    /// Brings one call to `client`.
    virtual void Provoke() = 0;
    /// Waits while the call runs.
    virtual ResultCode Wait() = 0;
    virtual void End() = 0;

    CalledClient client;
};

class ClientThreadTest : public InterceptionTest, public testing::WithParamInterface<Row> {
protected:
    ClientThreadTest() {
        services.states = {{L"zqkbdflt", SERVICE_RUNNING}, {L"zqmouflt", SERVICE_RUNNING}};
        host.Service<IDriverConnection>();
        host.environment.Set(L"Data", L"C:\\data");
        zorv::ConfigurationData file;
        file.systems.push_back(sim::CurrentSystem(1));
        host.configuration.Store(L"C:\\data\\zorvpp.xms", file);
    }
    ~ClientThreadTest() override { EXPECT_EQ(services.OpenHandles(), 0); }

    /// Its events go to a filter of `interception`'s, where it has one.
    std::unique_ptr<Caller> MakeCaller(std::string_view thread, Client& interception);

    Watchdog watchdog{std::string(GetParam().thread) + " / " + GetParam().scene};
    sim::Services services{library.Module()};
    sim::Input& input = driver.Use<sim::Input>();
    ChangeDatabase& database = driver.Use<ChangeDatabase>();
};

/// The keyboard's reader calls a client that holds a lock of the host's in its call.
class KeystrokeCaller : public Caller {
public:
    KeystrokeCaller(sim::Host& host, sim::Input& input) : m_host(host), m_input(input), m_locked(*this) {}

    void Begin() override {
        m_keyboard = m_host.Create<secure_keyboard::IInputManager>(class_id::KeyboardInputManager);
        ASSERT_OK(m_keyboard->RegisterClient(&m_locked, {}));
    }
    void Provoke() override { m_input.keyboard.Post(sim::Input::Key(0x10)); }
    ResultCode Wait() override {
        const std::lock_guard guard(m_lock);
        return result::Ok;
    }
    void End() override {
        EXPECT_OK(m_keyboard->UnregisterClient(&m_locked));
        m_keyboard.reset();
    }

private:
    class Locked : public sim::ScopedObject<secure_keyboard::IInputClient> {
    public:
        explicit Locked(KeystrokeCaller& caller) : m_caller(caller) {}
        ResultCode OXA_CALL OnKeyDown(const secure_keyboard::KeyboardEvent*) override { return Reached(); }
        ResultCode OXA_CALL OnKeyUp(const secure_keyboard::KeyboardEvent*) override { return Reached(); }

    private:
        ResultCode Reached() {
            const std::lock_guard guard(m_caller.m_lock);
            return m_caller.client.Reached();
        }
        KeystrokeCaller& m_caller;
    };

    sim::Host& m_host;
    sim::Input& m_input;
    oxa::objptr_t<secure_keyboard::IInputManager> m_keyboard;
    std::mutex m_lock;
    Locked m_locked;
};

/// The monitor's listener passes the changes to the library's subscriber list, which holds its lock in the pass.
class ChangeCaller : public Caller {
public:
    ChangeCaller(sim::Host& host, ChangeDatabase& database) : m_host(host), m_database(database) {}

    void Begin() override {
        m_registry = m_host.Service<ISubscriberRegistry>();
        ASSERT_OK(m_registry->Add(&client));
        m_monitor = m_host.Create<IFileMonitor088>(class_id::FileMonitor088);
        ASSERT_OK(m_monitor->Control(ServiceRequest::Start));
    }
    void Provoke() override { m_database.Queue(ChangeDatabase::Batch(1)); }
    ResultCode Wait() override { return m_registry->Add(&m_added); }
    void End() override {
        EXPECT_OK(m_monitor->Control(ServiceRequest::Stop));
        m_monitor.reset();
        EXPECT_OK(m_registry->Remove(&client));
        EXPECT_OK(m_registry->Remove(&m_added));
        m_registry.reset();
    }

private:
    sim::Host& m_host;
    ChangeDatabase& m_database;
    oxa::objptr_t<ISubscriberRegistry> m_registry;
    oxa::objptr_t<IFileMonitor088> m_monitor;
    CalledClient m_added;
};

/// A producer of the host's own passes a reset straight to the library's subscriber list, which holds its lock in the
/// pass.
class SubscriberPassCaller : public Caller {
public:
    explicit SubscriberPassCaller(sim::Host& host) : m_host(host) {}

    void Begin() override {
        m_registry = m_host.Service<ISubscriberRegistry>();
        ASSERT_OK(m_registry->Add(&client));
    }
    void Provoke() override {
        m_producer = std::jthread([this] {
            oxa::objptr_t<ISubscriber> list;
            ASSERT_OK(m_registry->QueryInterface(ISubscriber::Id, list.put_void()));
            EXPECT_OK(list->NotifyReset());
        });
    }
    ResultCode Wait() override { return m_registry->Add(&m_added); }
    void End() override {
        m_producer.join();
        EXPECT_OK(m_registry->Remove(&client));
        EXPECT_OK(m_registry->Remove(&m_added));
        m_registry.reset();
    }

private:
    sim::Host& m_host;
    oxa::objptr_t<ISubscriberRegistry> m_registry;
    CalledClient m_added;
    std::jthread m_producer;
};

/// The host's update service waits for a notice before it takes another call. The back end's observer reads the file
/// with the host's file service inside the notice, and that is where the client is called.
class UpdateCaller : public Caller {
public:
    explicit UpdateCaller(sim::Host& host) : m_host(host) {}

    void Begin() override {
        ASSERT_EQ(m_host.updates.Observers(), 1u);
        m_host.configuration.onOpen = [this] { client.Reached(); };
    }
    void Provoke() override {
        m_announcer = std::jthread([this] { m_host.updates.Announce(L"qz7", {L"zorvpp.xms"}); });
    }
    ResultCode Wait() override {
        const ResultCode code = m_host.updates.Subscribe(&m_observer);
        m_subscribed = oxa::Succeeded(code);
        return code;
    }
    void End() override {
        m_announcer.join();
        m_host.configuration.onOpen = nullptr;
        if (m_subscribed) {
            EXPECT_OK(m_host.updates.Unsubscribe(&m_observer));
        }
    }

private:
    sim::Host& m_host;
    HostObserver m_observer;
    std::atomic<bool> m_subscribed = false;
    std::jthread m_announcer;
};

/// Another event's handler, on another loop thread or in the pool's postponed call, holds a lock of the host's in its
/// call.
class EventCaller : public Caller {
public:
    /// The handler's filter, for events of `Function`; `raise` brings one.
    EventCaller(ScriptedHandler& handler, bool postponed, std::function<void(ScriptedHandler&)> submit,
                std::function<void()> raise)
        : m_handler(handler), m_postponed(postponed), m_submit(std::move(submit)), m_raise(std::move(raise)) {}

    static constexpr FunctionID Function = {3, 0x04, 0};

    void Begin() override {
        const auto call = [this] {
            const std::lock_guard guard(m_lock);
            client.Reached();
        };
        if (m_postponed) {
            m_handler.onAsync = [](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
            m_handler.onPostponed = [call](IEvent089&) { call(); };
        } else {
            m_handler.onSync = [call](IEvent089& event) {
                call();
                Allow(event);
            };
        }
        m_submit(m_handler);
    }
    void Provoke() override { m_raise(); }
    ResultCode Wait() override {
        const std::lock_guard guard(m_lock);
        return result::Ok;
    }
    void End() override {}

private:
    ScriptedHandler& m_handler;
    const bool m_postponed;
    std::function<void(ScriptedHandler&)> m_submit;
    std::function<void()> m_raise;
    std::mutex m_lock;
};

std::unique_ptr<Caller> ClientThreadTest::MakeCaller(std::string_view thread, Client& interception) {
    if (thread == "keystroke")
        return std::make_unique<KeystrokeCaller>(host, input);
    if (thread == "change notification")
        return std::make_unique<ChangeCaller>(host, database);
    if (thread == "subscriber pass")
        return std::make_unique<SubscriberPassCaller>(host);
    if (thread == "update notice")
        return std::make_unique<UpdateCaller>(host);
    const sim::Event event(EventCaller::Function.hookId, EventCaller::Function.major, EventCaller::Function.minor);
    if (thread == "postponed call") {
        auto record = std::make_shared<sim::Event::FilterRecord>();
        return std::make_unique<EventCaller>(
            NewHandler(), true,
            [this, &interception, record](ScriptedHandler& handler) {
                *record = SubmitNonBlocking(interception, handler, EventCaller::Function);
            },
            [this, event, record] { logger.Raise(sim::Event(event).For(*record)); });
    }
    return std::make_unique<EventCaller>(
        NewHandler(), false,
        [this, &interception](ScriptedHandler& handler) { Submit(interception, handler, EventCaller::Function); },
        [this, event] { events.Raise(event); });
}

/// A plain client of the captures.
class FreshClient : public sim::ScopedObject<secure_keyboard::IInputClient, secure_mouse::IMouseDataHandler> {
public:
    ResultCode OXA_CALL OnKeyDown(const secure_keyboard::KeyboardEvent*) override { return Reached(); }
    ResultCode OXA_CALL OnKeyUp(const secure_keyboard::KeyboardEvent*) override { return Reached(); }
    ResultCode OXA_CALL OnMouseData(int32_t, int32_t, uint16_t) override { return Reached(); }
    ResultCode OXA_CALL OnCaptureEnded() override { return result::Ok; }

    ResultCode Reached() {
        ++calls;
        return result::Ok;
    }

    std::atomic<uint32_t> calls = 0;
};

/// The scenes where the client stops a capture, unregisters from it or starts it, while the capture's reader waits in
/// `waiting`'s call for what the client's call holds. "... and start it again", "... and register another": on the
/// same thread inside the same call; "... from a host thread": another thread of the host, while the old reader is
/// still in its call. "a host thread stops ...": the host stops the capture first, and its stop waits for the reader,
/// whose call waits for the client's, which then goes on with the same object. "... beside the waiting one": only a
/// start.
class CaptureStop {
public:
    CaptureStop(std::string_view scene, sim::Host& host, sim::Input& input, WaitingClient& waiting)
        : m_scene(scene), m_host(host), m_input(input), m_waiting(waiting) {
        if (Says("mouse"))
            m_filter = &input.mouse;
        else if (Says("keyboard"))
            m_filter = &input.keyboard;
        else if (Says("touch"))
            m_filter = &input.touch;
        if (!(Says("stop") || Says("unregister") || Says("beside")))
            m_filter = nullptr;
    }

    bool Applies() const { return m_filter != nullptr; }
    /// The waiting client's call is not the last: a stop that has returned calls it no more.
    bool Stops() const { return !Says("beside"); }

    void Begin() {
        if (m_filter == &m_input.mouse) {
            m_mouse = m_host.Create<secure_mouse::IMouseManager>(class_id::MouseManager);
            ASSERT_OK(m_mouse->StartMouseCapture(&m_waiting));
            for (int32_t move = 1; move <= 4; ++move)
                m_input.mouse.Post(sim::Input::Mouse(0, 0, move, move));
        } else if (m_filter == &m_input.keyboard) {
            m_keyboard = m_host.Create<secure_keyboard::IInputManager>(class_id::KeyboardInputManager);
            ASSERT_OK(m_keyboard->RegisterClient(&m_waiting, {}));
            for (uint16_t key = 0x10; key < 0x14; ++key)
                m_input.keyboard.Post(sim::Input::Key(key));
        } else {
            m_touch = m_host.Create<secure_touch::ISecureTouch>(class_id::SecureTouch);
            ASSERT_OK(m_touch->StartTouchCapture({80, 60}, &m_waiting));
            // One batch: the packets after the waiting one are the reader's to pass over once its calls have ended.
            sim::Bytes batch;
            for (int packet = 0; packet < 4; ++packet)
                batch.Append(sim::Input::Touch({}));
            m_input.touch.Post(batch);
        }
    }

    /// In the client's call.
    void Act() {
        if (HostStopsFirst()) {
            std::jthread host([this] { m_hostStop = Stop(); });
            // The host's stop has switched the device off, and waits for the reader.
            EXPECT_TRUE(WaitUntil([&] { return !m_filter->IsCapturing(); }));
            m_stopped = Says("stops it too") ? Stop() : Start();
            m_startedOn = m_filter->IsCapturing();
            EXPECT_EQ(m_hostStop, result::Unexpected) << "the host's stop returned while the reader was in a call";
            host.detach();
            return;
        }
        if (Says("beside")) {
            m_started = Start();
            m_startedOn = m_filter->IsCapturing();
            return;
        }
        m_stopped = Stop();
        m_off = !m_filter->IsCapturing();
        if (Says("from a host thread")) {
            std::jthread([this] { m_started = Start(); }).join();
        } else if (Says("again") || Says("another")) {
            m_started = Start();
        }
        if (m_started != result::Unexpected)
            m_startedOn = m_filter->IsCapturing();
    }

    /// Once the client's call has returned.
    void Check() {
        if (Stops()) {
            EXPECT_OK(m_stopped);
        }
        if (HostStopsFirst()) {
            EXPECT_TRUE(WaitUntil([&] { return m_hostStop != result::Unexpected; })) << "the host's stop has hung";
            EXPECT_OK(m_hostStop);
            if (!Says("stops it too")) {
                EXPECT_TRUE(m_startedOn) << "the start left the device off";
                ExpectInputForFresh();
            } else {
                EXPECT_FALSE(m_filter->IsCapturing());
            }
            return;
        }
        if (Stops()) {
            EXPECT_TRUE(m_off) << "the stop left the device on";
        }
        if (m_started == result::Unexpected)
            return;
        EXPECT_OK(m_started);
        EXPECT_TRUE(m_startedOn) << "the start left the device off";
        ExpectInputForFresh();
    }

    void End() {
        if (m_mouse) {
            if (Says("beside")) {
                EXPECT_OK(m_mouse->StopMouseCapture(&m_waiting));
            }
            if (m_freshStarted) {
                EXPECT_OK(m_mouse->StopMouseCapture(&m_fresh));
            }
            EXPECT_FALSE(m_input.mouse.IsCapturing());
        }
        if (m_keyboard) {
            EXPECT_OK(m_keyboard->UnregisterClient(&m_waiting));
            EXPECT_OK(m_keyboard->UnregisterClient(&m_fresh));
            EXPECT_FALSE(m_input.keyboard.IsCapturing());
        }
        m_mouse.reset();
        m_keyboard.reset();
        m_touch.reset();
    }

private:
    bool Says(std::string_view word) const { return m_scene.find(word) != std::string_view::npos; }
    /// Not "... from a host thread", where the client's call stops first.
    bool HostStopsFirst() const { return m_scene.starts_with("a host thread"); }

    ResultCode Stop() {
        if (m_mouse)
            return m_mouse->StopMouseCapture(&m_waiting);
        if (m_keyboard)
            return m_keyboard->UnregisterClient(&m_waiting);
        return m_touch->StopTouchCapture(&m_waiting);
    }
    ResultCode Start() {
        const ResultCode code =
            m_mouse ? m_mouse->StartMouseCapture(&m_fresh) : m_keyboard->RegisterClient(&m_fresh, {});
        m_freshStarted = m_freshStarted || oxa::Succeeded(code);
        return code;
    }

    /// The new client gets the input; the stopped reader calls nobody.
    void ExpectInputForFresh() {
        if (m_filter == &m_input.mouse)
            m_input.mouse.Post(sim::Input::Mouse(0, 0, 5, 5));
        else
            m_input.keyboard.Post(sim::Input::Key(0x20));
        EXPECT_TRUE(WaitUntil([&] { return m_fresh.calls != 0; })) << "the new client got no input";
    }

    std::string_view m_scene;
    sim::Host& m_host;
    sim::Input& m_input;
    WaitingClient& m_waiting;
    sim::InputFilter* m_filter = nullptr;
    FreshClient m_fresh;
    oxa::objptr_t<secure_mouse::IMouseManager> m_mouse;
    oxa::objptr_t<secure_keyboard::IInputManager> m_keyboard;
    oxa::objptr_t<secure_touch::ISecureTouch> m_touch;
    std::atomic<ResultCode> m_stopped = result::Unexpected;
    std::atomic<ResultCode> m_started = result::Unexpected;
    std::atomic<ResultCode> m_hostStop = result::Unexpected;
    std::atomic<bool> m_off = false;
    std::atomic<bool> m_startedOn = false;
    std::atomic<bool> m_freshStarted = false;
};

TEST_P(ClientThreadTest, NoLastReleaseWaitsAndNoCreateWaitsForATeardown) {
    const Row& row = GetParam();
    const std::string_view scene = row.scene;
    Client& interception = NewClient();
    const std::unique_ptr<Caller> caller = MakeCaller(row.thread, interception);
    caller->Begin();
    ASSERT_FALSE(HasFatalFailure());

    std::atomic<bool> inside = false;
    std::atomic<bool> calling = false;
    std::atomic<bool> released = false;
    std::atomic<ResultCode> waited = result::Unexpected;
    ScriptedHandler& waiting = NewHandler([&](IEvent089& event) {
        inside = true;
        EXPECT_TRUE(WaitUntil([&] { return calling.load(); }));
        if (scene == "create") {
            interception.interceptor.reset();
            released = true;
        }
        waited = caller->Wait();
        Deny(event);
    });
    Submit(interception, waiting);

    WaitingClient waitingClient;
    waitingClient.call = [&] {
        inside = true;
        EXPECT_TRUE(WaitUntil([&] { return calling.load(); }));
        waited = caller->Wait();
    };
    oxa::objptr_t<secure_keyboard::IInputManager> keyboard;
    oxa::objptr_t<secure_mouse::IMouseManager> mouse;
    oxa::objptr_t<IFileMonitor088> monitor;
    oxa::objptr_t<ISubscriberRegistry> registry;
    const bool scarce = scene.ends_with("while memory and threads run short");
    CaptureStop captureStop(scene, host, input, waitingClient);
    if (scene.starts_with("release the waiting mouse capture")) {
        mouse = host.Create<secure_mouse::IMouseManager>(class_id::MouseManager);
        ASSERT_OK(mouse->StartMouseCapture(&waitingClient));
        // The later records wait in the driver while the reader is in the first one's call.
        for (int32_t move = 1; move <= 4; ++move)
            input.mouse.Post(sim::Input::Mouse(0, 0, move, move));
    } else if (scene == "release the waiting keyboard capture") {
        keyboard = host.Create<secure_keyboard::IInputManager>(class_id::KeyboardInputManager);
        ASSERT_OK(keyboard->RegisterClient(&waitingClient, {}));
        for (uint16_t key = 0x10; key < 0x14; ++key)
            input.keyboard.Post(sim::Input::Key(key));
    } else if (scene.starts_with("release the waiting file-change monitor") ||
               scene == "stop the waiting file-change monitor") {
        registry = host.Service<ISubscriberRegistry>();
        ASSERT_OK(registry->Add(&waitingClient));
        monitor = host.Create<IFileMonitor088>(class_id::FileMonitor088);
        ASSERT_OK(monitor->Control(ServiceRequest::Start));
        for (uint64_t file = 1; file <= 4; ++file)
            database.Queue(ChangeDatabase::Batch(1, file));
    } else if (captureStop.Applies()) {
        captureStop.Begin();
        ASSERT_FALSE(HasFatalFailure());
    } else if (scene != "create while a host thread ends the back end") {
        events.Raise(FileEvent());
    }
    if (scene != "create while a host thread ends the back end") {
        ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    }

    std::atomic<ResultCode> created = result::Unexpected;
    std::atomic<uint32_t> refusedBlocks = 0;
    std::atomic<uint32_t> threadStarts = 0;
    oxa::objptr_t<IInterceptor0811> second;
    std::jthread ender;
    std::atomic<uint32_t> stateAfterStop = 0;
    caller->client.call = [&] {
        calling = true;
        if (captureStop.Applies()) {
            captureStop.Act();
            waitingClient.released = captureStop.Stops();
            return;
        }
        if (scene == "stop the waiting file-change monitor") {
            created = monitor->Control(ServiceRequest::Stop);
            ServiceState state = {};
            EXPECT_OK(monitor->GetState(state));
            stateAfterStop = static_cast<uint32_t>(state);
            waitingClient.released = true;
            return;
        }
        if (scene == "remove the waiting handler's filters") {
            created = interception.interceptor->RemoveAllFilters(&waiting);
            return;
        }
        if (scene == "release") {
            interception.interceptor.reset();
            return;
        }
        if (keyboard || mouse || monitor) {
            // The first few blocks that the releasing thread asks for, and then the first two threads, are refused.
            std::optional<sim::ScopedImport> refuseMemory;
            std::optional<sim::ScopedImport> refuseThreads;
            if (scarce) {
                refuseMemory = SIM_REPLACE(library.Module(), malloc,
                                           [&, thread = GetCurrentThreadId()](auto allocate, size_t size) -> void* {
                                               if (GetCurrentThreadId() == thread && ++refusedBlocks <= 3)
                                                   return nullptr;
                                               return allocate(size);
                                           });
                refuseThreads = SIM_REPLACE(library.Module(), _beginthreadex, [&](auto start, auto... args) {
                    if (++threadStarts > 2)
                        return start(args...);
                    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                    return uintptr_t{0};
                });
            }
            keyboard.reset();
            mouse.reset();
            monitor.reset();
            waitingClient.released = true;
            return;
        }
        if (scene == "create") {
            EXPECT_TRUE(WaitUntil([&] { return released.load(); }));
        } else {
            ender = std::jthread([&] { interception.interceptor.reset(); });
            // The teardown has stopped the loops, and goes on to the observer, which waits for this notice.
            EXPECT_TRUE(WaitUntil([&] { return host.threadManager.RunningThreads() == 0; }));
        }
        created = interception.application->CreateInterceptor(second.put());
    };
    caller->Provoke();

    EXPECT_TRUE(WaitUntil([&] { return caller->client.returned.load(); })) << "the client's call has hung";
    if (scene != "create while a host thread ends the back end") {
        EXPECT_TRUE(WaitUntil([&] { return waited != result::Unexpected; })) << "the handler has hung";
        EXPECT_OK(waited);
    }
    if (scene == "remove the waiting handler's filters") {
        EXPECT_OK(created);
    } else if (scene == "create" || scene == "create while a host thread ends the back end") {
        EXPECT_CODE(created, 0x8000006a);
    } else if (scene == "stop the waiting file-change monitor") {
        EXPECT_OK(created);
        // Stopped for the host, though the listener may still be finishing its call.
        EXPECT_EQ(stateAfterStop, 0x94u);
    }
    if (captureStop.Applies())
        captureStop.Check();
    if (ender.joinable())
        ender.join();
    caller->End();
    captureStop.End();
    monitor.reset();
    const bool watchedAMonitor = registry != nullptr;
    if (registry) {
        EXPECT_OK(registry->Remove(&waitingClient));
        registry.reset();
    }
    second.reset();
    interception.interceptor.reset();
    interception.application.reset();
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
    // The reader and the listener have gone with their objects by now.
    EXPECT_EQ(waitingClient.late, 0u) << "a call began after the release or stop had returned";
    EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
    if (watchedAMonitor) {
        // Neither the batch whose call was running nor those that waited in the driver.
        EXPECT_EQ(database.Commits(), std::vector<uint32_t>{});
    }
    if (scarce) {
        EXPECT_GT(refusedBlocks, 3u);
        EXPECT_EQ(threadStarts, 3u);
    }
}

/// An event enumerator keeps the observer of a back end that has gone. Inside that observer's notice the client creates
/// an interceptor while another thread of the host builds the back end, whose observer waits for the notice to
/// subscribe.
TEST_F(ClientBuildTest, AnInterceptorCreatedInsideAnUpdateNoticeWhileAnotherThreadBuildsTheBackEndIsRefused) {
    oxa::objptr_t<IEventEnumerator> enumerator;
    Client& kept = KeepTheObserverOfAGoneBackEnd(enumerator);
    ASSERT_EQ(host.updates.Observers(), 1u);

    std::atomic<ResultCode> created = result::Unexpected;
    std::atomic<ResultCode> built = result::Unexpected;
    oxa::objptr_t<IInterceptor0811> first;
    oxa::objptr_t<IInterceptor0811> second;
    std::jthread builder;
    host.configuration.onOpen = [&] {
        if (builder.joinable())
            return;
        const uint32_t subscribes = host.updates.SubscribesBegun();
        builder = std::jthread([&] { built = kept.application->CreateInterceptor(first.put()); });
        EXPECT_TRUE(WaitUntil([&] { return host.updates.SubscribesBegun() != subscribes; }));
        created = kept.application->CreateInterceptor(second.put());
    };
    std::jthread announcer([&] { host.updates.Announce(L"qz7", {L"zorvpp.xms"}); });
    EXPECT_TRUE(WaitUntil([&] { return created != result::Unexpected; })) << "the notice has hung";
    EXPECT_CODE(created, 0x8000006a);
    announcer.join();
    builder.join();
    EXPECT_OK(built);
    host.configuration.onOpen = nullptr;

    first.reset();
    second.reset();
    enumerator.reset();
    kept.application.reset();
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
}

/// The same observer's notice with no back end at all: the client's create builds it on the notice's thread, and the
/// build subscribes its own observer, for which the host's update service waits until the notice has returned.
TEST_F(ClientBuildTest, AnInterceptorCreatedInsideAnUpdateNoticeWithNoBackEndDoesNotWaitForTheNotice) {
    oxa::objptr_t<IEventEnumerator> enumerator;
    Client& kept = KeepTheObserverOfAGoneBackEnd(enumerator);
    ASSERT_EQ(host.updates.Observers(), 1u);

    std::atomic<ResultCode> created = result::Unexpected;
    oxa::objptr_t<IInterceptor0811> second;
    std::atomic<bool> opened = false;
    host.configuration.onOpen = [&] {
        if (!opened.exchange(true))
            created = kept.application->CreateInterceptor(second.put());
    };
    std::jthread announcer([&] { host.updates.Announce(L"qz7", {L"zorvpp.xms"}); });
    EXPECT_TRUE(WaitUntil([&] { return created != result::Unexpected; })) << "the notice has hung";
    EXPECT_CODE(created, 0x8000006a);
    EXPECT_FALSE(second);
    announcer.join();
    host.configuration.onOpen = nullptr;
    EXPECT_EQ(host.threadManager.RunningThreads(), 0u);

    second.reset();
    enumerator.reset();
    kept.application.reset();
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
}

/// The teardown frees the back end and then waits, in its observer's unsubscription, for an update notice; inside that
/// notice the host releases an application whose handlers the teardown has let go of.
TEST_F(ClientBuildTest, AnApplicationReleasedWhileTheTeardownFreesTheBackEndReachesNothingOfIt) {
    Client& a = NewClient();
    Client& b = NewClient();
    ScriptedHandler& handler = NewHandler();
    Submit(a, handler);
    a.interceptor.reset();

    std::atomic<bool> released = false;
    std::jthread ender;
    host.configuration.onOpen = [&] {
        if (ender.joinable())
            return;
        const uint32_t unsubscribes = host.updates.UnsubscribesBegun();
        ender = std::jthread([&] { b.interceptor.reset(); });
        EXPECT_TRUE(WaitUntil([&] { return host.updates.UnsubscribesBegun() != unsubscribes; }));
        a.application.reset();
        released = true;
    };
    std::jthread announcer([&] { host.updates.Announce(L"qz7", {L"zorvpp.xms"}); });
    EXPECT_TRUE(WaitUntil([&] { return released.load(); })) << "the application's release has hung";
    announcer.join();
    ender.join();
    host.configuration.onOpen = nullptr;

    b.application.reset();
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
    std::string name = std::string(info.param.thread) + "_" + info.param.scene;
    std::ranges::replace_if(
        name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientThreadTest, testing::ValuesIn(Rows), RowName);

// ---- A file-change monitor stopped, and started again, inside another object's client call for which its listener
// waits in a subscriber's call

/// Notes the files of each notification; the first runs `call`.
class ChangeLog : public sim::ScopedObject<ISubscriber> {
public:
    ResultCode OXA_CALL NotifyChanges(const ChangeRecord* records, uint32_t count) override {
        return Note(std::to_string(records[0].fileId) + ".." + std::to_string(records[count - 1].fileId));
    }
    ResultCode OXA_CALL NotifyReset() override { return Note("reset"); }
    ResultCode OXA_CALL NotifyOther() override { return Note("failed"); }

    std::vector<std::string> Log() const {
        const std::lock_guard guard(m_lock);
        return m_log;
    }

    std::function<void()> call;

private:
    ResultCode Note(std::string entry) {
        {
            const std::lock_guard guard(m_lock);
            m_log.push_back(std::move(entry));
        }
        if (call && !m_ran.exchange(true))
            call();
        return result::Ok;
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_log;
    std::atomic<bool> m_ran = false;
};

/// The first notification of the library's list waits for the client's call, which `caller->client.call` makes.
class MonitorInACallTest : public ClientThreadTest {
protected:
    void SetUp() override {
        caller = MakeCaller(GetParam().thread, interception);
        caller->Begin();
        ASSERT_FALSE(HasFatalFailure());
        subscriber.call = [this] {
            EXPECT_TRUE(WaitUntil([&] { return calling.load(); }));
            waited = caller->Wait();
        };
        ASSERT_OK(registry->Add(&subscriber));
    }

    oxa::objptr_t<IFileMonitor088> StartedMonitor() {
        auto monitor = host.Create<IFileMonitor088>(class_id::FileMonitor088);
        EXPECT_OK(monitor->Control(ServiceRequest::Start));
        return monitor;
    }
    uint32_t StateOf(IFileMonitor088& monitor) {
        ServiceState state = {};
        EXPECT_OK(monitor.GetState(state));
        return static_cast<uint32_t>(state);
    }
    void ProvokeAndExpectBothCallsReturn() {
        caller->Provoke();
        EXPECT_TRUE(WaitUntil([&] { return caller->client.returned.load(); })) << "the client's call has hung";
        EXPECT_TRUE(WaitUntil([&] { return waited != result::Unexpected; })) << "the subscriber has hung";
        EXPECT_OK(waited);
    }
    /// Once the monitors have gone: nothing is left.
    void LetAllGo() {
        caller->End();
        EXPECT_OK(registry->Remove(&subscriber));
        registry.reset();
        interception.interceptor.reset();
        interception.application.reset();
        host.locator.ReleaseSharedObjects();
        EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
        EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
    }

    Client& interception = NewClient();
    std::unique_ptr<Caller> caller;
    ChangeLog subscriber;
    oxa::objptr_t<ISubscriberRegistry> registry = host.Service<ISubscriberRegistry>();
    std::atomic<bool> calling = false;
    std::atomic<ResultCode> waited = result::Unexpected;
};

/// "stop and start again": the client's call stops the monitor and starts it. "stop; a host thread starts it": the call
/// stops it and waits until another thread of the host has started it. "a host thread stops it; the call stops it too",
/// "...; the call starts it": a host thread's stop waits for the listener, and the call, for which the listener waits,
/// stops or starts the same monitor. "the listener has failed; ...": the listener waits in its notice of the failure,
/// and in the call a host thread starts the monitor, which waits for that listener, while the call stops it.
const Row MonitorRows[] = {
    {"keystroke", "stop and start again"},
    {"update notice", "stop and start again"},
    {"blocking event", "stop; a host thread starts it"},
    {"postponed call", "stop; a host thread starts it"},
    {"keystroke", "a host thread stops it; the call stops it too"},
    {"blocking event", "a host thread stops it; the call stops it too"},
    {"keystroke", "a host thread stops it; the call starts it"},
    {"postponed call", "a host thread stops it; the call starts it"},
    {"keystroke", "the listener has failed; a host thread starts it and the call stops it"},
    {"blocking event", "the listener has failed; a host thread starts it and the call stops it"},
};

class MonitorStopTest : public MonitorInACallTest {};

TEST_P(MonitorStopTest, NeitherWaitsForTheListenerAndTheOldListenerCallsAndCommitsNoMore) {
    const std::string_view scene = GetParam().scene;
    const bool failed = scene.starts_with("the listener has failed");
    const bool starts = scene.ends_with("start again") || scene.ends_with("starts it");
    oxa::objptr_t<IFileMonitor088> monitor = StartedMonitor();
    if (failed) {
        database.Queue({}, E_FAIL);
    } else {
        // The listener waits in the first batch's call; the others wait in the driver.
        database.Queue(ChangeDatabase::Batch(2, 1));
        for (uint64_t file = 3; file <= 5; ++file)
            database.Queue(ChangeDatabase::Batch(1, file));
    }
    ASSERT_TRUE(WaitUntil([&] { return subscriber.Log().size() == 1; }));

    std::atomic<ResultCode> stopped = result::Unexpected;
    std::atomic<ResultCode> started = result::Unexpected;
    std::atomic<ResultCode> hostStopped = result::Unexpected;
    std::jthread other;
    caller->client.call = [&] {
        calling = true;
        if (failed) {
            // Either comes first.
            other = std::jthread([&] { started = monitor->Control(ServiceRequest::Start); });
            stopped = monitor->Control(ServiceRequest::Stop);
            return;
        }
        if (scene.starts_with("a host thread stops it")) {
            other = std::jthread([&] { hostStopped = monitor->Control(ServiceRequest::Stop); });
            EXPECT_TRUE(WaitUntil([&] { return StateOf(*monitor) == 0x300084; }));
        } else {
            stopped = monitor->Control(ServiceRequest::Stop);
        }
        if (scene.ends_with("stops it too")) {
            stopped = monitor->Control(ServiceRequest::Stop);
        } else if (scene.ends_with("host thread starts it")) {
            other = std::jthread([&] { started = monitor->Control(ServiceRequest::Start); });
            EXPECT_TRUE(WaitUntil([&] { return started != result::Unexpected; })) << "the host's start has hung";
        } else if (starts) {
            started = monitor->Control(ServiceRequest::Start);
        }
    };
    ProvokeAndExpectBothCallsReturn();
    if (other.joinable())
        other.join();
    if (scene.starts_with("a host thread stops it")) {
        EXPECT_OK(hostStopped);
    }
    if (!scene.ends_with("the call starts it")) {
        EXPECT_OK(stopped);
    }
    if (failed) {
        EXPECT_OK(started);
        EXPECT_EQ(StateOf(*monitor), 0x300031u);
    } else if (starts) {
        EXPECT_OK(started);
        // The new listener delivers what the old one had left in the driver.
        EXPECT_TRUE(WaitUntil([&] { return subscriber.Log().size() == 4 && database.IsIdle(); }));
        EXPECT_EQ(StateOf(*monitor), 0x300031u);
    } else {
        EXPECT_EQ(StateOf(*monitor), 0x94u);
    }

    monitor.reset();
    LetAllGo();
    // The old listener neither committed its batch nor read another.
    if (failed) {
        EXPECT_EQ(subscriber.Log(), std::vector<std::string>{"failed"});
        EXPECT_EQ(database.Commits(), std::vector<uint32_t>{});
    } else {
        EXPECT_EQ(subscriber.Log(), starts ? (std::vector<std::string>{"1..2", "3..3", "4..4", "5..5"})
                                           : std::vector<std::string>{"1..2"});
        EXPECT_EQ(database.Commits(), starts ? (std::vector<uint32_t>{1, 1, 1}) : std::vector<uint32_t>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorStopTest, testing::ValuesIn(MonitorRows), RowName);

/// One monitor's listener waits in the subscriber's call for what the client's call holds; another monitor of the same
/// subscriber has read a batch and waits at the gate that they share. The client stops the other monitor.
const Row GateRows[] = {
    {"keystroke", "stop the monitor that waits at the gate"},
    {"blocking event", "stop the monitor that waits at the gate"},
};

class MonitorGateTest : public MonitorInACallTest {};

TEST_P(MonitorGateTest, AStopEndsTheCallsThatTheListenerHasNotBegun) {
    oxa::objptr_t<IFileMonitor088> waiting = StartedMonitor();
    database.Queue(ChangeDatabase::Batch(1, 1));
    ASSERT_TRUE(WaitUntil([&] { return host.tracer.Count(800, "changedFilesCount = 1") == 1; }));
    // Only the other monitor reads now; it passes its batch on at the gate.
    oxa::objptr_t<IFileMonitor088> other = StartedMonitor();
    database.Queue(ChangeDatabase::Batch(2, 2));
    ASSERT_TRUE(WaitUntil([&] { return host.tracer.Count(800, "changedFilesCount = 2") == 1; }));

    std::atomic<ResultCode> stopped = result::Unexpected;
    caller->client.call = [&] {
        calling = true;
        stopped = other->Control(ServiceRequest::Stop);
    };
    ProvokeAndExpectBothCallsReturn();
    EXPECT_OK(stopped);

    other.reset();
    waiting.reset();
    LetAllGo();
    EXPECT_EQ(subscriber.Log(), std::vector<std::string>{"1..1"}) << "the stopped monitor passed its batch on";
    // Only the batch of the monitor that went on.
    EXPECT_EQ(database.Commits(), std::vector<uint32_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorGateTest, testing::ValuesIn(GateRows), RowName);

/// The client's call stops a monitor whose listener waits in its read, and the driver refuses the close, so the read
/// stays pending until a batch comes. The host's start sends the close again instead of waiting for that read, and so
/// does a stop after a start that the driver refused it to; the state that another thread asks for meanwhile does not
/// wait either.
const Row CloseRows[] = {
    {"keystroke", "stop a listening monitor whose close fails once, then start it on a host thread"},
    {"update notice", "stop a listening monitor whose close fails once, then start it on a host thread"},
    {"keystroke", "stop a listening monitor whose close fails twice, then start it on a host thread"},
    {"blocking event", "stop a listening monitor whose close fails once, then stop it on a host thread"},
};

class MonitorCloseFailsTest : public MonitorInACallTest {};

TEST_P(MonitorCloseFailsTest, AHostStartOrStopSendsTheRefusedCloseAgainInsteadOfWaitingForTheReadThatItLeft) {
    const bool twice = std::string_view(GetParam().scene).find("twice") != std::string_view::npos;
    subscriber.call = {};
    oxa::objptr_t<IFileMonitor088> monitor = StartedMonitor();
    ASSERT_TRUE(WaitUntil([&] { return database.IsIdle(); }));
    driver.Fail(0xae, E_FAIL, twice ? 2 : 1);

    std::atomic<ResultCode> stopped = result::Unexpected;
    caller->client.call = [&] {
        calling = true;
        stopped = monitor->Control(ServiceRequest::Stop);
    };
    caller->Provoke();
    ASSERT_TRUE(WaitUntil([&] { return caller->client.returned.load(); })) << "the client's call has hung";
    EXPECT_OK(stopped);

    const bool stopsAgain = std::string_view(GetParam().scene).ends_with("stop it on a host thread");
    std::atomic<ResultCode> started = result::Unexpected;
    std::jthread starter(
        [&] { started = monitor->Control(stopsAgain ? ServiceRequest::Stop : ServiceRequest::Start); });
    EXPECT_TRUE(WaitUntil([&] { return started != result::Unexpected; }))
        << "the host's request waits for the read that the refused close left pending";
    std::atomic<bool> stateTaken = false;
    std::jthread asker([&] {
        StateOf(*monitor);
        stateTaken = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return stateTaken.load(); })) << "GetState waits for the host's start";
    if (!started.load() || !stateTaken) {
        // Lets the old read return, so that the case ends.
        database.Queue(ChangeDatabase::Batch(1, 1));
    }
    starter.join();
    asker.join();
    EXPECT_OK(started);
    if (stopsAgain) {
        EXPECT_EQ(StateOf(*monitor), 0x94u);
        EXPECT_FALSE(database.IsOpen());
    } else if (twice) {
        // The start could not close what the stop had left open, and shows it.
        EXPECT_EQ(StateOf(*monitor), 0x4000F0u);
        std::atomic<ResultCode> stoppedAgain = result::Unexpected;
        std::jthread stopper([&] { stoppedAgain = monitor->Control(ServiceRequest::Stop); });
        EXPECT_TRUE(WaitUntil([&] { return stoppedAgain != result::Unexpected; }))
            << "the host's stop waits for the read that the refused closes left pending";
        if (stoppedAgain == result::Unexpected)
            database.Queue(ChangeDatabase::Batch(1, 1));
        stopper.join();
        EXPECT_OK(stoppedAgain);
        EXPECT_EQ(StateOf(*monitor), 0x94u);
        EXPECT_FALSE(database.IsOpen());
    } else {
        EXPECT_EQ(StateOf(*monitor), 0x300031u);
        const size_t delivered = subscriber.Log().size();
        database.Queue(ChangeDatabase::Batch(1, 2));
        EXPECT_TRUE(WaitUntil([&] { return subscriber.Log().size() == delivered + 1 && database.IsIdle(); }))
            << "the new run does not deliver";
    }

    monitor.reset();
    LetAllGo();
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorCloseFailsTest, testing::ValuesIn(CloseRows), RowName);

/// A host thread's stop or release whose own close the driver refuses a few times: it sends the close again while it
/// waits, since only the close ends the listener's read, and returns once the driver takes it.
const Row RefusedCloseRows[] = {
    {"blocking event", "a host thread stops a listening monitor whose close the driver refuses three times"},
    {"blocking event", "a host thread releases a listening monitor whose close the driver refuses three times"},
};

class MonitorCloseRefusedTest : public MonitorInACallTest {};

TEST_P(MonitorCloseRefusedTest, AHostStopOrReleaseSendsTheCloseAgainUntilTheDriverTakesIt) {
    const bool releases = std::string_view(GetParam().scene).starts_with("a host thread releases");
    subscriber.call = {};
    oxa::objptr_t<IFileMonitor088> monitor = StartedMonitor();
    ASSERT_TRUE(WaitUntil([&] { return database.IsIdle(); }));
    driver.Fail(0xae, E_FAIL, 3);

    std::atomic<bool> returned = false;
    std::jthread host([&] {
        if (releases) {
            monitor.reset();
        } else {
            EXPECT_OK(monitor->Control(ServiceRequest::Stop));
        }
        returned = true;
    });
    const bool inTime = WaitUntil([&] { return returned.load(); });
    EXPECT_TRUE(inTime) << "the host waits for the read that the refused close left pending";
    if (!inTime)
        database.Queue(ChangeDatabase::Batch(1, 1));
    host.join();
    EXPECT_FALSE(database.IsOpen());
    EXPECT_EQ(driver.Requests(0xae).size(), 4u);
    if (!releases) {
        EXPECT_EQ(StateOf(*monitor), 0x94u);
        monitor.reset();
    }
    LetAllGo();
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorCloseRefusedTest, testing::ValuesIn(RefusedCloseRows), RowName);

/// The client's call stops the monitor for which its listener waits, and starts it again while the host refuses the
/// first or the second thread request: the start fails and shows it, and the host's next start and stop work.
const Row ShortRows[] = {
    {"keystroke", "stop and start again while the thread provider is refused"},
    {"blocking event", "stop and start again while the thread is refused"},
};

class MonitorStartShortTest : public MonitorInACallTest {};

TEST_P(MonitorStartShortTest, AFailedStartInACallShowsAndTheNextHostStartWorks) {
    oxa::objptr_t<IFileMonitor088> monitor = StartedMonitor();
    database.Queue(ChangeDatabase::Batch(2, 1));
    database.Queue(ChangeDatabase::Batch(1, 3));
    ASSERT_TRUE(WaitUntil([&] { return subscriber.Log().size() == 1; }));

    std::atomic<ResultCode> stopped = result::Unexpected;
    std::atomic<ResultCode> started = result::Unexpected;
    std::atomic<uint32_t> stateAfter = 0;
    const uint32_t nth = std::string_view(GetParam().scene).ends_with("provider is refused") ? 1 : 2;
    caller->client.call = [&] {
        calling = true;
        stopped = monitor->Control(ServiceRequest::Stop);
        host.threadManager.failure.ArmOnThisThread(nth);
        started = monitor->Control(ServiceRequest::Start);
        stateAfter = StateOf(*monitor);
    };
    ProvokeAndExpectBothCallsReturn();
    EXPECT_OK(stopped);
    EXPECT_OK(started);
    EXPECT_EQ(stateAfter, 0x4000F0u);
    host.threadManager.failure.Arm(0);

    EXPECT_OK(monitor->Control(ServiceRequest::Start));
    EXPECT_EQ(StateOf(*monitor), 0x300031u);
    EXPECT_TRUE(WaitUntil([&] { return subscriber.Log().size() == 2 && database.IsIdle(); }));
    EXPECT_OK(monitor->Control(ServiceRequest::Stop));
    EXPECT_EQ(StateOf(*monitor), 0x94u);
    EXPECT_FALSE(database.IsOpen());

    monitor.reset();
    LetAllGo();
    EXPECT_EQ(subscriber.Log(), (std::vector<std::string>{"1..2", "3..3"}));
    EXPECT_EQ(database.Commits(), std::vector<uint32_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorStartShortTest, testing::ValuesIn(ShortRows), RowName);

} // namespace
