// Every callback that the library makes into a client, and every call that the client may make back from inside it:
// the call back gets its work done or a failure code, and a last release lets the object and all that it holds go soon
// after the callback has returned. Nothing may hang, stay captured for nobody, or be left behind.

#include "support/interception_test.h"
#include "support/wait.h"
#include "support/watchdog.h"

#include "sim/driver/change_database.h"
#include "sim/driver/input.h"
#include "sim/driver/offline_log.h"
#include "sim/windows/import_replacement.h"
#include "sim/windows/services.h"

#include <zorv/collection.h>
#include <zorv/device.h>
#include <zorv/driver_connection.h>
#include <zorv/event_enumerator.h>
#include <zorv/file_interceptor.h>
#include <zorv/file_monitor.h>
#include <zorv/interception.h>
#include <zorv/name_mapper.h>
#include <zorv/secure_input.h>
#include <zorv/whitelist.h>

#include <process.h>

#include <memory>
#include <thread>

namespace {

using namespace zorv;
using sim::ChangeDatabase;
using sim::Input;

/// What a call back comes to: the code that it answers, or, for a last release, the object let go.
struct Outcome {
    bool letGo = false;
    uint32_t code = 0;
};
constexpr Outcome Answers(uint32_t code) {
    return {false, code};
}
constexpr Outcome LetGo = {true, 0};

struct Row {
    const char* callback;
    const char* callBack;
    Outcome expected;

    friend void PrintTo(const Row& row, std::ostream* stream) { *stream << row.callback << " / " << row.callBack; }
};

const Row Rows[] = {
    {"key", "register", Answers(0x8000006a)},
    {"key", "unregister", Answers(0x8000006a)},
    {"key", "release", LetGo},
    {"key client's release", "release", LetGo},
    {"mouse data", "start", Answers(0x8000006a)},
    {"mouse data", "stop", Answers(0x8000006a)},
    {"mouse data", "release", LetGo},
    {"mouse end", "start", Answers(0x8000006a)},
    {"mouse end", "stop", Answers(0x8000006a)},
    {"mouse end", "release", LetGo},
    {"mouse handler's release", "release", LetGo},
    {"touch", "start during a stop", Answers(0x80010105)},
    {"touch", "stop", Answers(0x8000006a)},
    {"touch", "release", LetGo},
    {"touch handler's release", "release", LetGo},
    {"file changes", "start during a stop", Answers(0x8000006a)},
    {"file changes", "stop", Answers(0x8000006a)},
    {"file changes", "release", LetGo},
    {"file changes", "subscribe", Answers(0x8000006a)},
    {"file changes", "unsubscribe", Answers(0x8000006a)},
    {"bases obsolete", "start during a stop", Answers(0x8000006a)},
    {"bases obsolete", "stop", Answers(0x8000006a)},
    {"bases obsolete", "release", LetGo},
    {"bases obsolete", "subscribe", Answers(0x8000006a)},
    {"bases obsolete", "unsubscribe", Answers(0x8000006a)},
    {"monitor failed", "start", Answers(0x8000006a)},
    {"monitor failed", "stop", Answers(0x8000006a)},
    {"monitor failed", "release", LetGo},
    {"monitor failed", "subscribe", Answers(0x8000006a)},
    {"monitor failed", "unsubscribe", Answers(0x8000006a)},
    {"update", "release", LetGo},
    {"blocking event", "release", LetGo},
    {"blocking event", "release application first", LetGo},
    {"blocking event with library clients", "release", LetGo},
    {"blocking event with another interceptor", "release", LetGo},
    {"blocking event", "remove filter", Answers(0x8000006a)},
    {"blocking event", "remove all filters", Answers(0x8000006a)},
    {"blocking event", "release pid list", LetGo},
    {"after verdict", "release", LetGo},
    {"after verdict", "release application first", LetGo},
    {"after verdict", "remove filter", Answers(0x8000006a)},
    {"after verdict", "remove all filters", Answers(0x8000006a)},
    {"after verdict", "release pid list", LetGo},
    {"non-blocking event", "release", LetGo},
    {"non-blocking event", "release application first", LetGo},
    {"non-blocking event with library clients", "release", LetGo},
    {"non-blocking event with another interceptor", "release", LetGo},
    {"non-blocking event with another interceptor", "release application first", LetGo},
    {"non-blocking event", "remove filter", Answers(0x8000006a)},
    {"non-blocking event", "remove all filters", Answers(0x8000006a)},
    {"non-blocking event", "release pid list", LetGo},
    {"postponed event", "release", LetGo},
    {"postponed event with another interceptor", "release", LetGo},
    {"postponed event", "release application first", LetGo},
    {"postponed event", "remove filter", Answers(0x8000006a)},
    {"postponed event", "remove all filters", Answers(0x8000006a)},
    {"postponed event", "release pid list", LetGo},
    {"data loss", "release", LetGo},
    {"data loss with another interceptor", "release", LetGo},
    {"data loss", "release application first", LetGo},
    {"data loss", "remove filter", Answers(0x8000006a)},
    {"data loss", "remove all filters", Answers(0x8000006a)},
    {"data loss", "release pid list", LetGo},
    {"085 blocking event", "release", LetGo},
    {"085 blocking event", "release application first", LetGo},
    {"085 blocking event", "remove filter", Answers(0x8000006a)},
    {"085 blocking event", "remove all filters", Answers(0x8000006a)},
    {"085 blocking event", "release pid list", LetGo},
    {"085 after verdict", "release", LetGo},
    {"085 after verdict", "remove filter", Answers(0x8000006a)},
    {"085 after verdict", "remove all filters", Answers(0x8000006a)},
    {"085 non-blocking event", "release", LetGo},
    {"085 non-blocking event with another interceptor", "release", LetGo},
    {"085 non-blocking event", "release application first", LetGo},
    {"085 non-blocking event", "remove filter", Answers(0x8000006a)},
    {"085 non-blocking event", "remove all filters", Answers(0x8000006a)},
    {"085 non-blocking event", "release pid list", LetGo},
    {"085 data loss", "release", LetGo},
    {"085 data loss", "remove filter", Answers(0x8000006a)},
    {"085 data loss", "remove all filters", Answers(0x8000006a)},
    {"file interceptor blocking event", "release", LetGo},
    {"file interceptor blocking event", "remove filter", Answers(0x8000006a)},
    {"file interceptor after verdict", "release", LetGo},
    {"file interceptor after verdict", "remove filter", Answers(0x8000006a)},
    {"file interceptor non-blocking event", "release", LetGo},
    {"file interceptor non-blocking event with another interceptor", "release", LetGo},
    {"file interceptor non-blocking event", "remove filter", Answers(0x8000006a)},
    {"file interceptor data loss", "release", LetGo},
    {"file interceptor data loss", "remove filter", Answers(0x8000006a)},
    {"whitelist blocking event", "release", LetGo},
    {"whitelist after verdict", "release", LetGo},
    {"whitelist non-blocking event", "release", LetGo},
    {"whitelist non-blocking event with another interceptor", "release", LetGo},
    {"whitelist postponed event", "release", LetGo},
    {"whitelist data loss", "release", LetGo},
    {"another monitor's changes", "start", Answers(0x8000006a)},
    {"another monitor's changes", "stop", Answers(0x8000006a)},
    {"another monitor's changes", "release", LetGo},
    {"update of a kept table", "release", LetGo},
    {"key without a thread slot", "register", Answers(0x8000006a)},
    {"key without a thread slot", "release", LetGo},
    {"mouse data without a thread slot", "start", Answers(0x8000006a)},
    {"mouse data without a thread slot", "release", LetGo},
    {"touch without a thread slot", "start during a stop", Answers(0x80010105)},
    {"touch without a thread slot", "release", LetGo},
    {"file changes without a thread slot", "start during a stop", Answers(0x8000006a)},
    {"file changes without a thread slot", "release", LetGo},
    {"file changes without a thread slot", "subscribe", Answers(0x8000006a)},
    {"another monitor's changes without a thread slot", "start", Answers(0x8000006a)},
    {"another monitor's changes without a thread slot", "stop", Answers(0x8000006a)},
    {"another monitor's changes without a thread slot", "release", LetGo},
    {"update without a thread slot", "release", LetGo},
    {"update of a kept table without a thread slot", "release", LetGo},
};

/// A row whose callback ends so runs with no thread-local slot left, from before the library's first use of one.
constexpr std::string_view WithoutThreadSlot = " without a thread slot";

sim::ScopedImport RefuseThreadSlots(HMODULE library, std::string_view callback) {
    if (!callback.ends_with(WithoutThreadSlot))
        return {};
    return SIM_REPLACE(library, TlsAlloc, [](auto...) -> DWORD {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return TLS_OUT_OF_INDEXES;
    });
}

/// A client of each kind at once. The first callback of the kind that `Arm` names makes the call back.
class HostClient : public sim::ScopedObject<secure_keyboard::IInputClient, secure_mouse::IMouseDataHandler,
                                            secure_touch::ISecureTouchHandler, ISubscriber> {
public:
    using KeyboardEvent = secure_keyboard::KeyboardEvent;

    ResultCode OXA_CALL OnKeyDown(const KeyboardEvent*) override { return Reached("data"); }
    ResultCode OXA_CALL OnKeyUp(const KeyboardEvent*) override { return Reached("data"); }
    ResultCode OXA_CALL OnMouseData(int32_t, int32_t, uint16_t) override { return Reached("data"); }
    ResultCode OXA_CALL OnCaptureEnded() override { return Reached("end"); }
    ResultCode OXA_CALL OnTouch(const secure_touch::TouchEvent*) override { return Reached("data"); }
    ResultCode OXA_CALL NotifyChanges(const ChangeRecord*, uint32_t) override { return Reached("data"); }
    ResultCode OXA_CALL NotifyReset() override { return Reached("reset"); }
    ResultCode OXA_CALL NotifyOther() override { return Reached("failed"); }

    uint32_t OXA_CALL AddRef() override {
        m_held = true;
        return ScopedObject::AddRef();
    }
    uint32_t OXA_CALL Release() override {
        const uint32_t references = ScopedObject::Release();
        if (references == 0)
            Reached("release");
        return references;
    }

    void Arm(std::string slot, std::function<ResultCode()> callBack) {
        m_callBack = std::move(callBack);
        m_trigger = std::move(slot);
        m_armed = true;
    }
    bool HasCalledBack() const { return m_done; }
    ResultCode Answer() const { return m_answer; }
    /// Callbacks that have reached a client after the library had let go of it.
    uint32_t UnheldCalls() const { return m_unheldCalls; }
    void CalledUnheld() { ++m_unheldCalls; }

    /// Inside a callback of that kind.
    ResultCode Reached(std::string_view slot) {
        if (m_held && References() == 0 && slot != "release")
            CalledUnheld();
        if (m_armed && slot == m_trigger && !m_ran.exchange(true)) {
            m_answer = m_callBack();
            m_done = true;
        }
        return result::Ok;
    }

private:
    /// Calls from the host itself come to a client that the library has never held.
    std::atomic<bool> m_held = false;
    std::atomic<bool> m_armed = false;
    std::string m_trigger;
    std::function<ResultCode()> m_callBack;
    std::atomic<bool> m_ran = false;
    std::atomic<bool> m_done = false;
    std::atomic<ResultCode> m_answer = 0;
    std::atomic<uint32_t> m_unheldCalls = 0;
};

/// One kind of callback: the object that makes it, and what a client may call back on it.
class Scene {
public:
    virtual ~Scene() = default;
    /// Makes the object and starts it, so that `Provoke` makes it call `client`.
    virtual void Begin() = 0;
    virtual void Provoke() = 0;
    /// The callback that `Provoke` brings, as `HostClient::Arm` names it.
    virtual std::string Slot() const { return "data"; }
    /// The call back of that name, made from inside the callback.
    virtual ResultCode CallBack(std::string_view name) = 0;
    /// What a host does afterwards: it stops and releases what it still holds.
    virtual void End() = 0;
    /// The driver still holds the device, or the change database, for the library.
    virtual bool Holds() const = 0;

    HostClient client;
    HostClient other;
};

class CallbackReentry : public InterceptionTest, public testing::WithParamInterface<Row> {
protected:
    CallbackReentry() {
        services.states = {{L"zqkbdflt", SERVICE_RUNNING}, {L"zqmouflt", SERVICE_RUNNING}};
        host.Service<IDriverConnection>();
    }
    /// The fixture's handle count does not see these: the stand-in answers for the service manager itself.
    ~CallbackReentry() override { EXPECT_EQ(services.OpenHandles(), 0); }

    std::unique_ptr<Scene> MakeScene(std::string callback);
    /// Runs the row's scene once. `shortage`, when there is one, is armed for its nth call from the start of the call
    /// back until the library has let go of all: the release, the teardown that it leaves to another thread, and what
    /// the host releases afterwards. Tells whether that call came.
    /// With `onItsThread`, only the calls on the callback's thread count.
    bool Run(sim::Countdown* shortage = nullptr, uint32_t nth = 0, bool onItsThread = false);

    Watchdog watchdog{std::string(GetParam().callback) + " / " + GetParam().callBack};
    sim::ScopedImport noThreadSlot = RefuseThreadSlots(library.Module(), GetParam().callback);
    sim::Input& input = driver.Use<sim::Input>();
    ChangeDatabase& database = driver.Use<ChangeDatabase>();
    sim::Services services{library.Module()};
};

// ---- The three input devices

/// Keyboard, mouse or touch, with the calls that start and stop a client's capture.
template <class Interface>
class InputScene : public Scene {
public:
    InputScene(sim::Host& host, sim::InputFilter& filter, oxa::ClassId classId)
        : m_host(host), m_filter(filter), m_classId(classId) {}

    void Begin() override {
        object = m_host.Create<Interface>(m_classId);
        ASSERT_OK(Start(client));
    }
    ResultCode CallBack(std::string_view name) override {
        if (name == "release") {
            object.reset();
            return result::Ok;
        }
        if (name == "start" || name == "register")
            return Start(other);
        if (name == "start during a stop") {
            // The stop holds the control lock while it waits for this call: a start that took the lock would wait for
            // ever.
            m_stopper = std::jthread([this] { Stop(client); });
            if (!WaitUntil([&] { return !m_filter.IsCapturing(); }))
                return result::Unexpected;
            return Start(other);
        }
        return Stop(client);
    }
    void End() override {
        if (m_stopper.joinable())
            m_stopper.join();
        if (object) {
            Stop(client);
            Stop(other);
        }
        object.reset();
    }
    bool Holds() const override { return m_filter.IsCapturing(); }

protected:
    virtual ResultCode Start(HostClient& client) = 0;
    virtual ResultCode Stop(HostClient& client) = 0;

    oxa::objptr_t<Interface> object;
    sim::Host& m_host;
    sim::InputFilter& m_filter;

private:
    oxa::ClassId m_classId;
    std::jthread m_stopper;
};

class KeyScene : public InputScene<secure_keyboard::IInputManager> {
public:
    KeyScene(sim::Host& host, sim::Input& input) : InputScene(host, input.keyboard, class_id::KeyboardInputManager) {}
    void Provoke() override { m_filter.Post(Input::Key(0x10)); }

protected:
    ResultCode Start(HostClient& client) override { return object->RegisterClient(&client, {}); }
    ResultCode Stop(HostClient& client) override { return object->UnregisterClient(&client); }
};

class MouseScene : public InputScene<secure_mouse::IMouseManager> {
public:
    MouseScene(sim::Host& host, sim::Input& input, bool end)
        : InputScene(host, input.mouse, class_id::MouseManager), m_end(end) {}
    void Provoke() override { m_filter.Post(Input::Mouse(0, 0, 1, 1), m_end ? E_FAIL : S_OK); }
    std::string Slot() const override { return m_end ? "end" : "data"; }

protected:
    ResultCode Start(HostClient& client) override { return object->StartMouseCapture(&client); }
    ResultCode Stop(HostClient& client) override { return object->StopMouseCapture(&client); }

private:
    bool m_end;
};

class TouchScene : public InputScene<secure_touch::ISecureTouch> {
public:
    TouchScene(sim::Host& host, sim::Input& input) : InputScene(host, input.touch, class_id::SecureTouch) {}
    void Provoke() override { m_filter.Post(Input::Touch({})); }

protected:
    ResultCode Start(HostClient& client) override { return object->StartTouchCapture({80, 60}, &client); }
    ResultCode Stop(HostClient& client) override { return object->StopTouchCapture(&client); }
};

/// The library lets a client go, and the client's release is where it calls back.
template <class Base>
class ClientReleaseScene : public Base {
public:
    using Base::Base;
    std::string Slot() const override { return "release"; }
    void Provoke() override { EXPECT_OK(this->Stop(this->client)); }
};

// ---- The file-change monitor and its subscriber list

class MonitorScene : public Scene {
public:
    MonitorScene(sim::Host& host, ChangeDatabase& database, std::string slot)
        : m_host(host), m_database(database), m_slot(std::move(slot)) {}

    void Begin() override {
        m_registry = m_host.Service<ISubscriberRegistry>();
        ASSERT_OK(m_registry->Add(&client));
        monitor = m_host.Create<IFileMonitor088>(class_id::FileMonitor088);
        ASSERT_OK(monitor->Control(ServiceRequest::Start));
    }
    void Provoke() override {
        if (m_slot == "failed")
            m_database.Queue({}, E_FAIL);
        else
            m_database.Queue(ChangeDatabase::Batch(1, 1, m_slot == "reset" ? 0x4 : 0));
    }
    std::string Slot() const override { return m_slot; }
    ResultCode CallBack(std::string_view name) override {
        if (name == "release") {
            monitor.reset();
            return result::Ok;
        }
        if (name == "subscribe")
            return m_registry->Add(&other);
        if (name == "unsubscribe")
            return m_registry->Remove(&client);
        if (name == "start during a stop") {
            // The stop holds the control lock while it waits for the listener, which is in this call.
            m_stopper = std::jthread([this] { EXPECT_OK(monitor->Control(ServiceRequest::Stop)); });
            if (!WaitUntil([&] { return !m_database.IsOpen(); }))
                return result::Unexpected;
            return monitor->Control(ServiceRequest::Start);
        }
        return monitor->Control(name == "start" ? ServiceRequest::Start : ServiceRequest::Stop);
    }
    void End() override {
        if (m_stopper.joinable())
            m_stopper.join();
        if (monitor) {
            EXPECT_OK(monitor->Control(ServiceRequest::Stop));
        }
        monitor.reset();
        EXPECT_OK(m_registry->Remove(&client));
        EXPECT_OK(m_registry->Remove(&other));
        m_registry.reset();
    }
    bool Holds() const override { return m_database.IsOpen(); }

private:
    sim::Host& m_host;
    ChangeDatabase& m_database;
    std::string m_slot;
    oxa::objptr_t<ISubscriberRegistry> m_registry;
    oxa::objptr_t<IFileMonitor088> monitor;
    std::jthread m_stopper;
};

/// Two monitors notify the host's one subscriber list. Inside a notification of one, the other has failed, and its
/// listener waits for the list to tell the subscribers: that is where the host calls back on the other.
class SecondMonitorScene : public Scene {
public:
    SecondMonitorScene(sim::Host& host, ChangeDatabase& database) : m_host(host), m_database(database) {}

    void Begin() override {
        m_registry = m_host.Service<ISubscriberRegistry>();
        ASSERT_OK(m_registry->Add(&client));
        for (oxa::objptr_t<IFileMonitor088>& monitor : m_monitors) {
            monitor = m_host.Create<IFileMonitor088>(class_id::FileMonitor088);
            ASSERT_OK(monitor->Control(ServiceRequest::Start));
        }
    }
    void Provoke() override { m_database.Queue(ChangeDatabase::Batch(1)); }
    ResultCode CallBack(std::string_view name) override {
        // The listener that is in the notification cannot read it.
        m_database.Queue({}, E_FAIL);
        oxa::objptr_t<IFileMonitor088>* failed = nullptr;
        if (!WaitUntil([&] { return (failed = Failed()) != nullptr; }))
            return result::Unexpected;
        if (name == "release") {
            failed->reset();
            return result::Ok;
        }
        return (*failed)->Control(name == "start" ? ServiceRequest::Start : ServiceRequest::Stop);
    }
    void End() override {
        for (oxa::objptr_t<IFileMonitor088>& monitor : m_monitors) {
            if (monitor) {
                EXPECT_OK(monitor->Control(ServiceRequest::Stop));
            }
            monitor.reset();
        }
        EXPECT_OK(m_registry->Remove(&client));
        m_registry.reset();
    }
    bool Holds() const override { return m_database.IsOpen(); }

private:
    oxa::objptr_t<IFileMonitor088>* Failed() {
        for (oxa::objptr_t<IFileMonitor088>& monitor : m_monitors) {
            ServiceState state = {};
            if (monitor && oxa::Succeeded(monitor->GetState(state)) && state == ServiceState::Failed)
                return &monitor;
        }
        return nullptr;
    }

    sim::Host& m_host;
    ChangeDatabase& m_database;
    oxa::objptr_t<ISubscriberRegistry> m_registry;
    oxa::objptr_t<IFileMonitor088> m_monitors[2];
};

// ---- The observer of the host's updates, which the dynamic hooks keep

/// The host's file service is called while the observer reads the new file, and that is where the host calls back.
class UpdateScene : public Scene {
public:
    explicit UpdateScene(sim::Host& host) : m_host(host) {}

    void Begin() override {
        m_host.environment.Set(L"Data", L"C:\\data");
        zorv::ConfigurationData file;
        file.systems.push_back(sim::CurrentSystem(1));
        m_host.configuration.Store(L"C:\\data\\zorvpp.xms", file);
        const auto factory = m_host.Service<IApplicationFactory0811>();
        ASSERT_OK(factory->RegisterApplication(1, 0, 0, 0, 0, application.put()));
        ASSERT_OK(application->CreateInterceptor(interceptor.put()));
        ASSERT_EQ(m_host.updates.Observers(), 1u);
        m_host.configuration.onOpen = [this] { client.Reached("update"); };
    }
    void Provoke() override { m_host.updates.Announce(L"qz7", {L"zorvpp.xms"}); }
    std::string Slot() const override { return "update"; }
    ResultCode CallBack(std::string_view) override {
        interceptor.reset();
        application.reset();
        return result::Ok;
    }
    void End() override {
        m_host.configuration.onOpen = nullptr;
        interceptor.reset();
        application.reset();
    }
    bool Holds() const override { return m_host.updates.Observers() != 0; }

private:
    sim::Host& m_host;
    oxa::objptr_t<IApplication0811> application;
    oxa::objptr_t<IInterceptor0811> interceptor;
};

/// An event enumerator keeps the hook table of an interceptor that has gone, and its observer, after a new interceptor
/// has made a table of its own. The older observer reads the file first, and that is where the host lets both go.
class KeptTableScene : public Scene {
public:
    KeptTableScene(sim::Host& host, sim::Driver& driver) : m_host(host) { driver.Use<sim::OfflineLog>(); }

    void Begin() override {
        m_host.environment.Set(L"Data", L"C:\\data");
        zorv::ConfigurationData file;
        file.systems.push_back(sim::CurrentSystem(1));
        m_host.configuration.Store(L"C:\\data\\zorvpp.xms", file);
        const auto factory = m_host.Service<IApplicationFactory0811>();
        for (uint32_t appId : {1u, 2u}) {
            m_interceptor.reset();
            m_application.reset();
            ASSERT_OK(factory->RegisterApplication(appId, 0, 0, 0, 0, m_application.put()));
            ASSERT_OK(m_application->CreateInterceptor(m_interceptor.put()));
            if (!m_events) {
                ASSERT_OK(m_interceptor->DisableOfflineLog(m_events.put()));
            }
        }
        ASSERT_EQ(m_host.updates.Observers(), 2u);
        m_host.configuration.onOpen = [this] { client.Reached("update"); };
    }
    void Provoke() override { m_host.updates.Announce(L"qz7", {L"zorvpp.xms"}); }
    std::string Slot() const override { return "update"; }
    ResultCode CallBack(std::string_view) override {
        LetAllGo();
        return result::Ok;
    }
    void End() override {
        m_host.configuration.onOpen = nullptr;
        LetAllGo();
    }
    bool Holds() const override { return m_host.updates.Observers() != 0; }

private:
    void LetAllGo() {
        m_interceptor.reset();
        m_application.reset();
        m_events.reset();
    }

    sim::Host& m_host;
    oxa::objptr_t<IApplication0811> m_application;
    oxa::objptr_t<IInterceptor0811> m_interceptor;
    oxa::objptr_t<IEventEnumerator> m_events;
};

// ---- The handlers of the interception, of both generations, and the library's own clients of it

/// Whose handler the library calls.
enum class Source {
    Interceptor089,
    Interceptor085,
    FileInterceptor, ///< with a handler of generation 085
    Whitelist,       ///< the whitelist interceptor, with a handler of generation 089
};

enum class EventSlot { Blocking, AfterVerdict, NonBlocking, Postponed, DataLoss };

/// Takes the callback of the slot that it waits for to the host client, which calls back there. Before it, it asks for
/// that slot as a client does; after a blocking event's, it denies the event. Once the client has let go, it counts
/// every call that still comes.
class EventScript {
public:
    EventScript(HostClient& client, EventSlot slot) : m_client(client), m_slot(slot) {}

    /// `held`: the library holds the handler that it calls.
    void Called(EventSlot slot, IEvent085* event, bool held) {
        if (!held)
            m_client.CalledUnheld();
        if (released) {
            ++lateCalls;
            return;
        }
        if (slot == m_slot) {
            m_client.Reached("event");
            if (slot == EventSlot::Blocking) {
                EXPECT_OK(event->Reply(BasicVerdict::Deny));
            }
        } else if ((slot == EventSlot::Blocking && m_slot == EventSlot::AfterVerdict) ||
                   (slot == EventSlot::NonBlocking && m_slot == EventSlot::Postponed)) {
            EXPECT_OK(event->Postpone(false));
        }
    }

    std::atomic<bool> released = false;
    std::atomic<uint32_t> lateCalls = 0;

private:
    HostClient& m_client;
    EventSlot m_slot;
};

class EventHandler089 : public sim::ScopedObject<IEventHandler089> {
public:
    explicit EventHandler089(EventScript& script) : m_script(script) {}

    ResultCode OXA_CALL OnSyncEvent(IEvent089* event, uint32_t) override { return Call(EventSlot::Blocking, event); }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent089* event, uint32_t) override {
        return Call(EventSlot::AfterVerdict, event);
    }
    ResultCode OXA_CALL OnAsyncEvent(IEvent089* event, uint32_t) override {
        return Call(EventSlot::NonBlocking, event);
    }
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089* event, uint32_t) override {
        return Call(EventSlot::Postponed, event);
    }
    ResultCode OXA_CALL OnDataLoss() override { return Call(EventSlot::DataLoss, nullptr); }

private:
    ResultCode Call(EventSlot slot, IEvent085* event) {
        m_script.Called(slot, event, References() != 0);
        return result::Ok;
    }

    EventScript& m_script;
};

class EventHandler085 : public sim::ScopedObject<IEventHandler085> {
public:
    explicit EventHandler085(EventScript& script) : m_script(script) {}

    ResultCode OXA_CALL OnSyncEvent(IEvent085* event, uint32_t) override { return Call(EventSlot::Blocking, event); }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent085* event, uint32_t) override {
        return Call(EventSlot::AfterVerdict, event);
    }
    ResultCode OXA_CALL OnAsyncEvent(IEvent085* event, uint32_t) override {
        return Call(EventSlot::NonBlocking, event);
    }
    ResultCode OXA_CALL OnDataLoss() override { return Call(EventSlot::DataLoss, nullptr); }

private:
    ResultCode Call(EventSlot slot, IEvent085* event) {
        m_script.Called(slot, event, References() != 0);
        return result::Ok;
    }

    EventScript& m_script;
};

/// The objects through which a client gets the events, which a call back may release or stop.
class EventClient {
public:
    virtual ~EventClient() = default;

    /// The function of the events that reach the handler.
    virtual FunctionID Function(bool blocking) const = 0;
    /// Its filter, the handler's last one; for the file interceptor, `RemoveFilters`.
    virtual ResultCode RemoveFilter() { return result::NotImplemented; }
    virtual ResultCode RemoveAllFilters() { return result::NotImplemented; }
    /// All that it holds, the application last unless it goes first.
    virtual void Release(bool applicationFirst) = 0;

    oxa::objptr_t<IPidList> pidList;
};

/// An application and an interceptor of one generation, with one filter, which has a pid list.
template <class Factory, class Application, class Interceptor, class Handler>
class InterceptorClient : public EventClient {
public:
    InterceptorClient(sim::Host& host, Handler& handler, bool blocking) : m_handler(handler) {
        oxa::CheckResult(host.Service<Factory>()->RegisterApplication(1, 0, 0, 0, m_application.put()));
        oxa::CheckResult(m_application->CreateInterceptor(m_interceptor.put()));
        oxa::CheckResult(m_interceptor->CreatePidList(pidList.put()));

        oxa::objptr_t<IFilter> filter;
        oxa::CheckResult(blocking ? m_interceptor->CreateFilter(filter.put())
                                  : m_interceptor->CreateNonBlockingFilter(filter.put()));
        const FunctionID function = InterceptorClient::Function(blocking);
        oxa::CheckResult(filter->SetFunctionId(&function));
        oxa::CheckResult(filter->SetExclusivePidList(pidList.get()));
        oxa::CheckResult(m_interceptor->SubmitFilter(filter.get(), &handler));
        oxa::CheckResult(filter->GetFilterId(&m_filterId));
    }

    FunctionID Function(bool) const override { return {3, 3, 0}; }
    ResultCode RemoveFilter() override { return m_interceptor->RemoveFilter(m_filterId); }
    ResultCode RemoveAllFilters() override { return m_interceptor->RemoveAllFilters(&m_handler); }
    void Release(bool applicationFirst) override {
        pidList.reset();
        if (applicationFirst)
            m_application.reset();
        m_interceptor.reset();
        m_application.reset();
    }

private:
    Handler& m_handler;
    oxa::objptr_t<Application> m_application;
    oxa::objptr_t<Interceptor> m_interceptor;
    uint32_t m_filterId = 0;
};

using Client089 = InterceptorClient<IApplicationFactory089, IApplication089, IInterceptor089, IEventHandler089>;
using Client085 = InterceptorClient<IApplicationFactory085, IApplication085, IInterceptor085, IEventHandler085>;

/// Its filters open files and mount volumes.
class FileInterceptorClient : public EventClient {
public:
    FileInterceptorClient(sim::Host& host, IEventHandler085& handler)
        : m_files(host.Create<IFileInterceptor>(class_id::FileInterceptor)) {
        oxa::CheckResult(m_files->Init(5000));
        oxa::CheckResult(m_files->SetupFilters(file_events::Create, &handler));
    }

    FunctionID Function(bool blocking) const override {
        return blocking ? FunctionID{3, 0x00, 0} : FunctionID{3, 0x0d, 1};
    }
    ResultCode RemoveFilter() override { return m_files->RemoveFilters(); }
    void Release(bool) override { m_files.reset(); }

private:
    oxa::objptr_t<IFileInterceptor> m_files;
};

/// The whitelist interceptor, with its manager.
class WhitelistClient : public EventClient {
public:
    WhitelistClient(sim::Host& host, IEventHandler089& handler)
        : m_manager(host.Create<whitelist::IWhitelistManager>(class_id::WhitelistManager)) {
        oxa::CheckResult(m_manager->CreateInterceptor(&handler, m_interceptor.put()));
    }

    FunctionID Function(bool blocking) const override { return blocking ? FunctionID{8, 4, 0} : FunctionID{3, 18, 0}; }
    void Release(bool) override {
        m_interceptor.reset();
        m_manager.reset();
    }

private:
    oxa::objptr_t<whitelist::IWhitelistManager> m_manager;
    oxa::objptr_t<whitelist::IWhitelistInterceptor> m_interceptor;
};

/// Waits until the library has let go of it: its last thread may do so a moment after the call.
template <class Handler>
class WaitingHandler : public Handler {
public:
    using Handler::Handler;
    ~WaitingHandler() {
        std::ignore = WaitUntil([this] { return this->References() == 0; });
    }
};

/// Who else holds an interceptor.
enum class Company {
    None,
    LibraryClients,     ///< the client's release also releases a volume manager and then a name mapper, whose
                        ///< interceptor is the last to go
    AnotherInterceptor, ///< another application's, which the host keeps until the end
};

/// A client's events of one slot.
class EventScene : public Scene {
public:
    static constexpr auto DataLoss = HRESULT(0x8007048c);

    EventScene(sim::Host& host, sim::Driver& driver, Source source, EventSlot slot, Company company)
        : m_host(host), m_driver(driver), m_events(driver.Use<sim::Events>()), m_logger(driver.Use<sim::Logger>()),
          m_applications(driver.Use<sim::Applications>()), m_source(source), m_slot(slot), m_company(company) {}

    void Begin() override {
        const bool blocking = IsBlocking();
        switch (m_source) {
        case Source::Interceptor089:
            m_client = std::make_unique<Client089>(m_host, m_handler089, blocking);
            break;
        case Source::Interceptor085:
            m_client = std::make_unique<Client085>(m_host, m_handler085, blocking);
            break;
        case Source::FileInterceptor:
            m_client = std::make_unique<FileInterceptorClient>(m_host, m_handler085);
            break;
        case Source::Whitelist:
            m_client = std::make_unique<WhitelistClient>(m_host, m_handler089);
            break;
        }
        if (m_company == Company::LibraryClients) {
            m_volumes = m_host.Create<device::IVolumeManager>(class_id::VolumeManager);
            m_names = m_host.Create<IFileNameMapper>(class_id::FileNameMapper);
        } else if (m_company == Company::AnotherInterceptor) {
            oxa::objptr_t<IApplication0811> application;
            oxa::CheckResult(
                m_host.Service<IApplicationFactory0811>()->RegisterApplication(99, 0, 0, 0, 0, application.put()));
            oxa::CheckResult(application->CreateInterceptor(m_otherInterceptor.put()));
        }
    }
    ~EventScene() override {
        EXPECT_EQ(m_script.lateCalls, 0u) << "calls after the release";
        if (m_stop)
            m_driver.On(0x401, m_stop);
    }

    void Provoke() override {
        if (IsBlocking())
            m_mark = m_events.Raise(Event());
        else if (m_slot == EventSlot::DataLoss)
            m_logger.Interrupt(DataLoss);
        else if (m_slot == EventSlot::NonBlocking)
            PostBatch(1 + LateEvents);
        else
            m_logger.Raise(Event());
    }
    std::string Slot() const override { return "event"; }
    ResultCode CallBack(std::string_view name) override {
        m_calledBack = name;
        if (name == "release" || name == "release application first") {
            ReleaseAndProvokeAgain(name != "release");
            return result::Ok;
        }
        if (name == "release pid list") {
            m_client->pidList.reset();
            return result::Ok;
        }
        return name == "remove filter" ? m_client->RemoveFilter() : m_client->RemoveAllFilters();
    }
    void End() override {
        if (IsBlocking()) {
            EXPECT_EQ(m_events.Await(m_mark).Denies(), m_slot == EventSlot::Blocking);
        }
        // A refusal has changed nothing, and the same call from another thread does it all.
        if (client.Answer() == result::InvalidState) {
            EXPECT_OK(CallBack(m_calledBack));
            EXPECT_TRUE(m_applications.Filters().empty());
        }
        Release(false);
        m_otherInterceptor.reset();
    }
    bool Holds() const override {
        return !m_applications.Registered().empty() || m_host.threadManager.RunningThreads() != 0;
    }

private:
    /// After a release inside a call, and for a non-blocking event in the batch behind it.
    static constexpr uint32_t LateEvents = 2;

    bool IsBlocking() const { return m_slot == EventSlot::Blocking || m_slot == EventSlot::AfterVerdict; }
    sim::Event Event() const {
        const FunctionID function = m_client->Function(IsBlocking());
        return {function.hookId, function.major, function.minor};
    }
    /// Events for the non-blocking filters in one batch, which the library reads to its end.
    void PostBatch(uint32_t count) {
        const sim::Event event = Event();
        sim::Bytes batch;
        for (uint32_t n = 0; n != count; ++n) {
            for (const auto& filter :
                 m_applications.Matching(event.hookId, event.major, event.minor, event.processId)) {
                if (!filter.IsBlocking()) {
                    const sim::Bytes record =
                        event.EncodeLogged({filter.appId, filter.id, filter.processingType}, m_logger.NewMark());
                    batch.insert(batch.end(), record.begin(), record.end());
                }
            }
        }
        m_logger.Post(std::move(batch));
    }
    /// The events that come after the release: those behind it in a non-blocking batch, or those that the driver
    /// already has for the application's filters and sends only once the release has returned. A blocking event's are
    /// answered before the driver is told to stop delivering.
    void ReleaseAndProvokeAgain(bool applicationFirst) {
        std::vector<uint32_t> marks;
        if (IsBlocking()) {
            m_stop = m_driver.On(0x401, [this](sim::Exchange& exchange) {
                std::ignore = WaitUntil([&] { return m_lateAnswered.load(); });
                return m_stop(exchange);
            });
            m_events.HoldBack();
            for (uint32_t n = 0; n != LateEvents; ++n) {
                marks.push_back(m_events.Raise(Event()));
                EXPECT_NE(marks.back(), 0u) << "no filter takes the late events";
            }
        } else if (m_slot != EventSlot::NonBlocking) {
            m_logger.HoldBack();
            for (uint32_t n = 0; n != LateEvents && m_slot == EventSlot::DataLoss; ++n)
                m_logger.Interrupt(DataLoss);
            if (m_slot != EventSlot::DataLoss)
                PostBatch(LateEvents);
        }
        Release(applicationFirst);
        m_script.released = true;
        if (IsBlocking()) {
            m_events.SendHeldBack();
            for (const uint32_t mark : marks) {
                if (mark)
                    m_events.Await(mark);
            }
            m_lateAnswered = true;
        } else if (m_slot != EventSlot::NonBlocking) {
            m_logger.SendHeldBack();
        }
    }
    void Release(bool applicationFirst) {
        m_client->Release(applicationFirst);
        m_volumes.reset();
        m_names.reset();
    }

    sim::Host& m_host;
    sim::Driver& m_driver;
    sim::Events& m_events;
    sim::Logger& m_logger;
    sim::Applications& m_applications;
    const Source m_source;
    const EventSlot m_slot;
    const Company m_company;
    EventScript m_script{client, m_slot};
    /// The library's last thread may let go of them a moment after the call.
    WaitingHandler<EventHandler089> m_handler089{m_script};
    WaitingHandler<EventHandler085> m_handler085{m_script};
    std::unique_ptr<EventClient> m_client;
    oxa::objptr_t<device::IVolumeManager> m_volumes;
    oxa::objptr_t<IFileNameMapper> m_names;
    oxa::objptr_t<IInterceptor0811> m_otherInterceptor;
    std::string m_calledBack;
    uint32_t m_mark = 0;
    sim::Driver::Handler m_stop;
    std::atomic<bool> m_lateAnswered = false;
};

std::unique_ptr<Scene> CallbackReentry::MakeScene(std::string callback) {
    if (callback.ends_with(WithoutThreadSlot))
        callback.resize(callback.size() - WithoutThreadSlot.size());
    if (callback == "key")
        return std::make_unique<KeyScene>(host, input);
    if (callback == "key client's release")
        return std::make_unique<ClientReleaseScene<KeyScene>>(host, input);
    if (callback == "mouse data" || callback == "mouse end")
        return std::make_unique<MouseScene>(host, input, callback == "mouse end");
    if (callback == "mouse handler's release")
        return std::make_unique<ClientReleaseScene<MouseScene>>(host, input, false);
    if (callback == "touch")
        return std::make_unique<TouchScene>(host, input);
    if (callback == "touch handler's release")
        return std::make_unique<ClientReleaseScene<TouchScene>>(host, input);
    if (callback == "file changes")
        return std::make_unique<MonitorScene>(host, database, "data");
    if (callback == "bases obsolete")
        return std::make_unique<MonitorScene>(host, database, "reset");
    if (callback == "monitor failed")
        return std::make_unique<MonitorScene>(host, database, "failed");
    if (callback == "update")
        return std::make_unique<UpdateScene>(host);
    if (callback == "update of a kept table")
        return std::make_unique<KeptTableScene>(host, driver);
    if (callback == "another monitor's changes")
        return std::make_unique<SecondMonitorScene>(host, database);

    static const std::pair<const char*, EventSlot> Slots[] = {{"blocking event", EventSlot::Blocking},
                                                              {"after verdict", EventSlot::AfterVerdict},
                                                              {"non-blocking event", EventSlot::NonBlocking},
                                                              {"postponed event", EventSlot::Postponed},
                                                              {"data loss", EventSlot::DataLoss}};
    static const std::pair<const char*, Source> Sources[] = {{"085 ", Source::Interceptor085},
                                                             {"file interceptor ", Source::FileInterceptor},
                                                             {"whitelist ", Source::Whitelist},
                                                             {"", Source::Interceptor089}};
    for (const auto& [prefix, source] : Sources) {
        for (const auto& [name, slot] : Slots) {
            const std::string plain = std::string(prefix) + name;
            static const std::pair<const char*, Company> Companies[] = {
                {"", Company::None},
                {" with library clients", Company::LibraryClients},
                {" with another interceptor", Company::AnotherInterceptor}};
            for (const auto& [suffix, company] : Companies) {
                if (callback == plain + suffix)
                    return std::make_unique<EventScene>(host, driver, source, slot, company);
            }
        }
    }
    return nullptr;
}

bool CallbackReentry::Run(sim::Countdown* shortage, uint32_t nth, bool onItsThread) {
    const Row& row = GetParam();
    const std::unique_ptr<Scene> scene = MakeScene(row.callback);
    EXPECT_TRUE(scene) << "no callback is called " << row.callback;
    if (!scene)
        return false;
    scene->Begin();
    if (HasFatalFailure())
        return false;
    scene->client.Arm(scene->Slot(), [&, name = std::string(row.callBack)] {
        if (shortage && onItsThread)
            shortage->ArmOnThisThread(nth);
        else if (shortage)
            shortage->Arm(nth);
        return scene->CallBack(name);
    });
    scene->Provoke();

    EXPECT_TRUE(WaitUntil([&] { return scene->client.HasCalledBack(); }));
    if (!scene->client.HasCalledBack())
        return false;
    if (!row.expected.letGo) {
        EXPECT_CODE(scene->client.Answer(), row.expected.code);
    }
    scene->End();

    EXPECT_TRUE(WaitUntil([&] { return !scene->Holds(); }));
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
    const bool struck = shortage && shortage->Disarm();
    EXPECT_EQ(scene->client.References(), 0u);
    EXPECT_EQ(scene->other.References(), 0u);
    if (row.expected.letGo) {
        EXPECT_EQ(scene->client.UnheldCalls(), 0u) << "a client was called after it was let go";
    }
    return struck;
}

TEST_P(CallbackReentry, AnswersOrLetsGoAndLeavesNothing) {
    Run();
}

/// A row that lets something go, with each allocation that the DLL makes from its release on failing in turn, then
/// each thread that the DLL or the host starts for it: the host goes on, nothing is left and no client is called after
/// it has been let go.
class CallbackReentryShortOf : public CallbackReentry {
protected:
    /// The most calls of one kind that a row's release makes today is 45, the whitelist manager's heap blocks: a sweep
    /// far longer than that would slow the table down.
    static constexpr uint32_t MostCalls = 200;

    struct Shortage {
        const char* what;
        sim::Countdown* countdown;
        /// The threads that the scene leaves running allocate too, each time in another order among the releasing
        /// thread's own calls: counted with them, one of its calls may be struck in no run.
        bool onItsThread = false;
    };
    std::vector<Shortage> Shortages() {
        return {{"heap block", &heap.failure},
                {"heap block on the releasing thread", &heap.failure, true},
                {"host's block", &host.allocator.failure},
                {"host's block on the releasing thread", &host.allocator.failure, true},
                {"thread start", &threadStarts},
                {"host's thread", &host.threadManager.failure},
                {"host's pool task", &host.threadPools.failure}};
    }

    /// No block, counted object, handle, port or host thread of the DLL's is left.
    void ExpectNothingLeft() {
        EXPECT_EQ(heap.LiveBlocks(), 0u);
        EXPECT_EQ(host.allocator.LiveBlocks(), 0u);
        EXPECT_EQ(sim::liveCountedObjects, 0);
        EXPECT_EQ(handles.OpenHandles(), 0u);
        EXPECT_EQ(driver.OpenPorts(), 0u);
        EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
    }

    sim::Countdown threadStarts;
    const sim::ScopedImport refuseThreads =
        SIM_REPLACE(library.Module(), _beginthreadex, [this](auto original, auto... args) -> uintptr_t {
            if (!threadStarts.Strikes())
                return original(args...);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        });
};

TEST_P(CallbackReentryShortOf, EachAllocationAndThreadStartOfTheReleaseFailing) {
    for (const auto& [what, shortage, onItsThread] : Shortages()) {
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE(std::string("failing ") + what + " " + std::to_string(nth));
            ASSERT_LE(nth, MostCalls);
            const bool struck = Run(shortage, nth, onItsThread);
            ExpectNothingLeft();
            if (HasFailure())
                return;
            if (!struck)
                break;
        }
    }
}

/// The same shortages for the host's own stop and release of what a row's scene has made, outside any callback.
TEST_P(CallbackReentryShortOf, EachAllocationAndThreadStartOfTheHostsReleaseFailing) {
    for (const auto& [what, shortage, onItsThread] : Shortages()) {
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE(std::string("failing ") + what + " " + std::to_string(nth));
            ASSERT_LE(nth, MostCalls);
            const std::unique_ptr<Scene> scene = MakeScene(GetParam().callback);
            ASSERT_TRUE(scene);
            scene->Begin();
            if (HasFatalFailure())
                return;
            // The callback comes and goes once, and calls back nothing.
            scene->client.Arm(scene->Slot(), [] { return result::Ok; });
            scene->Provoke();
            ASSERT_TRUE(WaitUntil([&] { return scene->client.HasCalledBack(); }));
            if (onItsThread)
                shortage->ArmOnThisThread(nth);
            else
                shortage->Arm(nth);
            scene->End();
            EXPECT_TRUE(WaitUntil([&] { return !scene->Holds(); }));
            host.locator.ReleaseSharedObjects();
            EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
            const bool struck = shortage->Disarm();
            EXPECT_EQ(scene->client.References(), 0u);
            EXPECT_EQ(scene->other.References(), 0u);
            ExpectNothingLeft();
            if (HasFailure())
                return;
            if (!struck)
                break;
        }
    }
}

/// A host whose client of a capture lets the last interceptor go inside a call, while one of its event handlers adds a
/// client: the capture's pass holds its list of clients, and the handler is on a loop thread that the back end's
/// teardown waits for.
class ReleaseAcrossCaptures : public InterceptionTest {
protected:
    Watchdog watchdog{"the last interceptor released inside a capture's call"};
    ChangeDatabase& database = driver.Use<ChangeDatabase>();
};

TEST_F(ReleaseAcrossCaptures, TheLastInterceptorGoesInsideAChangeNotificationWhileAHandlerChangesTheSubscribers) {
    auto registry = host.Service<ISubscriberRegistry>();
    HostClient subscriber;
    HostClient added;
    ASSERT_OK(registry->Add(&subscriber));
    oxa::objptr_t<IFileMonitor088> monitor = host.Create<IFileMonitor088>(class_id::FileMonitor088);
    ASSERT_OK(monitor->Control(ServiceRequest::Start));

    Client& client = NewClient();
    std::atomic<bool> inside = false;
    std::atomic<bool> notifying = false;
    std::atomic<ResultCode> adding = result::Unexpected;
    Submit(client, NewHandler([&](IEvent089& event) {
               inside = true;
               EXPECT_TRUE(WaitUntil([&] { return notifying.load(); }));
               adding = registry->Add(&added);
               Deny(event);
           }));
    events.Raise(FileEvent());
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    subscriber.Arm("data", [&] {
        notifying = true;
        client.interceptor.reset();
        return result::Ok;
    });
    database.Queue(ChangeDatabase::Batch(1));

    EXPECT_TRUE(WaitUntil([&] { return subscriber.HasCalledBack(); })) << "the notification has hung";
    EXPECT_TRUE(WaitUntil([&] { return adding != result::Unexpected; }));
    EXPECT_OK(adding);
    EXPECT_OK(monitor->Control(ServiceRequest::Stop));
    monitor.reset();
    EXPECT_OK(registry->Remove(&subscriber));
    EXPECT_OK(registry->Remove(&added));
    registry.reset();
    client.application.reset();
    // The back end may end elsewhere.
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
}

TEST_F(ReleaseAcrossCaptures, TheLastInterceptorGoesInsideAKeystrokeWhileAHandlerRegistersAClient) {
    sim::Services services{library.Module()};
    services.states = {{L"zqkbdflt", SERVICE_RUNNING}};
    host.Service<IDriverConnection>();
    sim::Input& input = driver.Use<sim::Input>();
    auto keyboard = host.Create<secure_keyboard::IInputManager>(class_id::KeyboardInputManager);
    HostClient client;
    HostClient added;
    ASSERT_OK(keyboard->RegisterClient(&client, {}));

    Client& interception = NewClient();
    std::atomic<bool> inside = false;
    std::atomic<bool> calling = false;
    std::atomic<ResultCode> adding = result::Unexpected;
    Submit(interception, NewHandler([&](IEvent089& event) {
               inside = true;
               EXPECT_TRUE(WaitUntil([&] { return calling.load(); }));
               adding = keyboard->RegisterClient(&added, {});
               Deny(event);
           }));
    events.Raise(FileEvent());
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    client.Arm("data", [&] {
        calling = true;
        interception.interceptor.reset();
        return result::Ok;
    });
    input.keyboard.Post(Input::Key(0x10));

    EXPECT_TRUE(WaitUntil([&] { return client.HasCalledBack(); })) << "the keystroke's call has hung";
    EXPECT_TRUE(WaitUntil([&] { return adding != result::Unexpected; }));
    EXPECT_OK(adding);
    EXPECT_OK(keyboard->UnregisterClient(&client));
    EXPECT_OK(keyboard->UnregisterClient(&added));
    keyboard.reset();
    interception.application.reset();
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
    EXPECT_EQ(services.OpenHandles(), 0);
}

std::vector<Row> LetGoRows() {
    std::vector<Row> rows;
    std::ranges::copy_if(Rows, std::back_inserter(rows), [](const Row& row) { return row.expected.letGo; });
    return rows;
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
    std::string name = std::string(info.param.callback) + "_" + info.param.callBack;
    std::ranges::replace_if(
        name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, CallbackReentry, testing::ValuesIn(Rows), RowName);
INSTANTIATE_TEST_SUITE_P(LetGoRows, CallbackReentryShortOf, testing::ValuesIn(LetGoRows()), RowName);

} // namespace
