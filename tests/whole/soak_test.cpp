// A randomized soak where lifecycles meet: host threads make and release applications, interceptors of every kind,
// filters, captures, file-change monitors and subscribers, also inside the calls of their own handlers and clients,
// and stop file-change monitors and start them again, also inside other objects' client calls, while events, records,
// input and change batches keep coming, also for what is gone. What must hold whatever the threads do:
// - every blocking event gets one verdict, and no record is acknowledged twice;
// - no call starts for an event that the driver sent after its client's release, removal or unregistration returned;
// - no change reaches a subscriber that the driver was given after every monitor's stop or release had returned, while
//   none has started since;
// - no call of the library's starts on a thread that holds a token, and no host thread is left with one;
// - once the last object goes nothing of the DLL's or the host's is left, and the DLL unloads.
//
// A failure names the seed: ZORVPP_SOAK_SEED=N makes the same choices again, though the threads meet otherwise each
// time, and ZORVPP_SOAK_SECONDS=N runs longer. A hang ends the program, naming what each thread was doing.

#include "support/interception_test.h"
#include "support/wait.h"
#include "support/watchdog.h"

#include "sim/driver/change_database.h"
#include "sim/driver/input.h"
#include "sim/windows/services.h"

#include <oxa/util/scope_exit.h>
#include <zorv/driver_connection.h>
#include <zorv/file_interceptor.h>
#include <zorv/file_monitor.h>
#include <zorv/secure_input.h>
#include <zorv/whitelist.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace zorv;
using oxa::objptr_t;
using sim::ChangeDatabase;
using sim::Input;

constexpr uint32_t DefaultSeed = 2701;
constexpr double ShortSeconds = 3;
/// Host threads that make and release; the sources of events and input come on top.
constexpr uint32_t HostThreads = 8;
constexpr uint32_t BlockingRaisers = 3;
/// No step of a host thread and no call of the library's takes this long unless it has hung.
constexpr ULONGLONG HangMs = 20'000;
/// Interceptors alive at once: few, so that the last one often goes. Applications without one may be twice as many.
constexpr size_t MostEventClients = 4;
constexpr size_t MostCaptures = 4;
constexpr auto DataLoss = HRESULT(0x8007048c);

uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
    const char* const value = std::getenv(name);
    return value ? static_cast<uint32_t>(std::stoul(value)) : otherwise;
}

/// Orders the moments of the soak: sends, releases, removals and posts.
std::atomic<uint32_t> clock = 1;
uint32_t Tick() {
    return clock++;
}

/// What each thread is doing, for the report of a hang.
class Scenes {
public:
    class Guard {
    public:
        Guard(Scenes& scenes, std::string what) : m_scenes(scenes) {
            const std::lock_guard lock(m_scenes.m_lock);
            auto& now = m_scenes.m_now[GetCurrentThreadId()];
            m_before = std::move(now);
            // A scene inside another, as a call inside a step, tells both.
            now = {m_before.first.empty() ? std::move(what) : m_before.first + " / " + what, GetTickCount64()};
        }
        ~Guard() {
            const std::lock_guard lock(m_scenes.m_lock);
            if (m_before.first.empty())
                m_scenes.m_now.erase(GetCurrentThreadId());
            else
                m_scenes.m_now[GetCurrentThreadId()] = std::move(m_before);
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Scenes& m_scenes;
        std::pair<std::string, ULONGLONG> m_before;
    };

    ULONGLONG Longest() const {
        const std::lock_guard lock(m_lock);
        ULONGLONG longest = 0;
        for (const auto& [thread, scene] : m_now)
            longest = std::max(longest, GetTickCount64() - scene.second);
        return longest;
    }
    std::string Report() const {
        const std::lock_guard lock(m_lock);
        std::ostringstream text;
        for (const auto& [thread, scene] : m_now)
            text << "  thread " << thread << ", for " << GetTickCount64() - scene.second << " ms: " << scene.first
                 << "\n";
        return text.str();
    }

private:
    mutable std::mutex m_lock;
    std::map<DWORD, std::pair<std::string, ULONGLONG>> m_now;
};

/// The broken invariants, each with its count and its first scenes.
class Findings {
public:
    void Add(const std::string& invariant, std::string scene) {
        const std::lock_guard lock(m_lock);
        Found& found = m_found[invariant];
        if (found.count++ < 3)
            found.scenes.push_back(std::move(scene));
    }
    void Expect(uint32_t seed) const {
        for (const std::string& text : Texts(seed))
            ADD_FAILURE() << text;
    }
    /// One for each invariant.
    std::vector<std::string> Texts(uint32_t seed) const {
        const std::lock_guard lock(m_lock);
        std::vector<std::string> texts;
        for (const auto& [invariant, found] : m_found) {
            std::string text = invariant + ": " + std::to_string(found.count) +
                               " times (ZORVPP_SOAK_SEED=" + std::to_string(seed) + " runs it again); the first:";
            for (const std::string& scene : found.scenes)
                text += "\n  " + scene;
            texts.push_back(std::move(text));
        }
        return texts;
    }

private:
    struct Found {
        uint32_t count = 0;
        std::vector<std::string> scenes;
    };
    mutable std::mutex m_lock;
    std::map<std::string, Found> m_found;
};

/// A try-lock that only one thread gets at a time; `gone` once its object has been released.
struct Claim {
    bool Take() { return !busy.exchange(true); }
    void Give() { busy = false; }
    std::atomic<bool> busy = false;
    std::atomic<bool> gone = false;
};

class Soak;
enum class Road { Blocking, AfterVerdict, NonBlocking, Postponed, DataLoss };
const char* NameOf(Road road) {
    static const char* const Names[] = {"blocking", "after-verdict", "non-blocking", "postponed", "data-loss"};
    return Names[static_cast<int>(road)];
}

struct EventClient;

template <class Interface, class Event>
class Handler : public sim::ScopedObject<Interface> {
public:
    Handler(Soak& soak, EventClient& client) : m_soak(soak), m_client(client) {}
    ResultCode OXA_CALL OnSyncEvent(Event* event, uint32_t filterId) override;
    ResultCode OXA_CALL OnSyncEventAfterVerdict(Event* event, uint32_t filterId) override;
    ResultCode OXA_CALL OnAsyncEvent(Event* event, uint32_t filterId) override;
    ResultCode OXA_CALL OnDataLoss() override;

protected:
    Soak& m_soak;
    EventClient& m_client;
};

class Handler089 : public Handler<IEventHandler089, IEvent089> {
public:
    using Handler::Handler;
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089* event, uint32_t filterId) override;
};
using Handler085 = Handler<IEventHandler085, IEvent085>;

/// An application with an interceptor of one generation, the file interceptor or the whitelist interceptor, and its
/// filters, which live as long as the soak.
struct EventClient {
    enum class Kind { Interceptor0811, Interceptor089, Interceptor085, Files, Whitelist };
    static constexpr const char* Names[] = {"0811 application", "089 application", "085 application",
                                            "file interceptor", "whitelist interceptor"};

    EventClient(Soak& soak, Kind kind, uint32_t serial)
        : kind(kind), serial(serial), handler089(soak, *this), handler085(soak, *this) {}
    ~EventClient() {
        std::ignore = WaitUntil([this] { return handler089.References() == 0 && handler085.References() == 0; });
    }
    std::string Name() const {
        return std::string(Names[static_cast<int>(kind)]) + " " + std::to_string(serial) + " (app id " +
               std::to_string(appId) + ")";
    }

    struct Filter {
        std::atomic<uint32_t> id = 0;
        bool blocking = true;
        std::atomic<uint32_t> removedAt = 0;
    };

    const Kind kind;
    const uint32_t serial;
    uint32_t appId = 0;
    Claim claim;
    /// Decided when it is made: its own handler releases it inside a call.
    bool releasesInsideItsCall = false;
    std::atomic<uint32_t> releasedAt = 0;
    std::atomic<uint32_t> filtersRemovedAt = 0;
    /// Among the interceptors alive.
    std::atomic<bool> counted = false;
    Filter filters[2];

    objptr_t<IApplication0811> application0811;
    objptr_t<IInterceptor0811> interceptor0811;
    objptr_t<IApplication089> application089;
    objptr_t<IInterceptor089> interceptor089;
    objptr_t<IApplication085> application085;
    objptr_t<IInterceptor085> interceptor085;
    objptr_t<IFileInterceptor> files;
    objptr_t<whitelist::IWhitelistManager> whitelistManager;
    objptr_t<whitelist::IWhitelistInterceptor> whitelistInterceptor;

    Handler089 handler089;
    Handler085 handler085;
};

struct Capture;

/// A client of a capture or a subscriber of the change list; it is registered with one of them at most once.
class CaptureClient : public sim::ScopedObject<secure_keyboard::IInputClient, secure_mouse::IMouseDataHandler,
                                               secure_touch::ISecureTouchHandler, ISubscriber> {
public:
    CaptureClient(Soak& soak, std::shared_ptr<Capture> capture, uint32_t serial)
        : m_soak(soak), capture(std::move(capture)), serial(serial) {}
    ~CaptureClient() {
        std::ignore = WaitUntil([this] { return References() == 0; });
    }

    ResultCode OXA_CALL OnKeyDown(const secure_keyboard::KeyboardEvent*) override;
    ResultCode OXA_CALL OnKeyUp(const secure_keyboard::KeyboardEvent*) override;
    ResultCode OXA_CALL OnMouseData(int32_t, int32_t, uint16_t) override;
    ResultCode OXA_CALL OnCaptureEnded() override;
    ResultCode OXA_CALL OnTouch(const secure_touch::TouchEvent*) override;
    ResultCode OXA_CALL NotifyChanges(const ChangeRecord* records, uint32_t count) override;
    ResultCode OXA_CALL NotifyReset() override;
    ResultCode OXA_CALL NotifyOther() override;

    Soak& m_soak;
    /// None for a subscriber.
    const std::shared_ptr<Capture> capture;
    const uint32_t serial;
    Claim claim;
    std::atomic<bool> registered = false;
    std::atomic<uint32_t> removedAt = 0;
};

struct Capture {
    enum class Kind { Keyboard, Mouse, Touch, Monitor };
    static constexpr const char* Names[] = {"keyboard manager", "mouse manager", "secure touch", "file-change monitor"};

    Capture(Kind kind, uint32_t serial) : kind(kind), serial(serial) {}
    std::string Name() const { return std::string(Names[static_cast<int>(kind)]) + " " + std::to_string(serial); }

    const Kind kind;
    const uint32_t serial;
    Claim claim;
    std::atomic<uint32_t> releasedAt = 0;
    objptr_t<secure_keyboard::IInputManager> keyboard;
    objptr_t<secure_mouse::IMouseManager> mouse;
    objptr_t<secure_touch::ISecureTouch> touch;
    objptr_t<IFileMonitor088> monitor;
    /// Its monitor has been asked to start and has not stopped or gone since. Under the claim.
    bool monitorMayCall = false;
};

class Soak : public InterceptionTest {
public:
    Soak(uint32_t seed, ULONGLONG runMs) : m_seed(seed), m_runMs(runMs) {
        services.states = {{L"zqkbdflt", SERVICE_RUNNING}, {L"zqmouflt", SERVICE_RUNNING}};
        host.Service<IDriverConnection>();
        driver.StopRecording();
        host.tracer.SetLevel(300);
        host.environment.Set(L"Data", L"C:\\data");
        zorv::ConfigurationData file;
        file.systems.push_back(sim::CurrentSystem(1));
        host.configuration.Store(L"C:\\data\\zorvpp.xms", file);
        host.configuration.onOpen = [this] { InsideTheUpdateNotice(); };
        events.onSend = [this](uint32_t mark) {
            const std::lock_guard lock(m_sentLock);
            m_sent[mark] = Tick();
        };
        m_registry = host.Service<ISubscriberRegistry>();
    }
    ~Soak() override {
        host.configuration.onOpen = nullptr;
        events.onSend = nullptr;
        EXPECT_EQ(services.OpenHandles(), 0);
    }

    void TestBody() override {
        std::printf("The soak runs %llu ms with seed %u (ZORVPP_SOAK_SEED=%u runs it again)\n", m_runMs, m_seed,
                    m_seed);
        {
            // A scene that lasts too long has hung: it ends the program, naming every thread's scene and the seed.
            const Watchdog watchdog([this] {
                if (m_scenes.Longest() < HangMs)
                    return std::string();
                std::string text = "The soak has hung (ZORVPP_SOAK_SEED=" + std::to_string(m_seed) +
                                   " runs it again). What each thread does:\n" + m_scenes.Report() +
                                   "What the driver sees: " + DriverState() + "\nFound before the hang:\n";
                for (const std::string& found : m_findings.Texts(m_seed))
                    text += found + "\n";
                return text;
            });
            RunThreads();
            LetAllGo();
            EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); })) << "an object of the library is still alive";
        }
        std::printf("%u event clients, %u captures, %u subscribers; %u blocking events, %u last interceptors gone, "
                    "%u calls judged\n",
                    m_serial.load(), m_captureCount.load(), m_subscriberCount.load(), m_raised.load(),
                    m_teardowns.load(), m_judged.load());
        std::printf(
            "%u clients stopped off their captures inside other calls, %u of the captures started again at once\n",
            m_inputStops.load(), m_inputRestarts.load());

        std::vector<uint64_t> marks = logger.Acknowledged();
        std::ranges::sort(marks);
        if (const auto twice = std::ranges::adjacent_find(marks); twice != marks.end())
            m_findings.Add("a record acknowledged twice", "mark " + std::to_string(*twice));
        if (events.StrayReplies() != 0)
            m_findings.Add("a blocking event answered twice or after its verdict",
                           std::to_string(events.StrayReplies()) + " stray replies");
        if (events.Unanswered() != 0)
            m_findings.Add("a blocking event left without a verdict", std::to_string(events.Unanswered()));
        m_findings.Expect(m_seed);
    }

    /// The devices' switches and reads and the database's openings, which tell where the library's own threads wait.
    std::string DriverState() const {
        std::ostringstream text;
        const auto device = [&](const char* name, const sim::InputFilter& filter) {
            text << name << (filter.IsCapturing() ? " on" : " off") << " (" << filter.IdleReads()
                 << " reads waiting), ";
        };
        device("keyboard", input.keyboard);
        device("mouse", input.mouse);
        device("touch", input.touch);
        const auto [open, closedPorts] = database.Openings();
        text << "the change database open for " << open << " clients (" << closedPorts
             << " of them with their port closed)" << (database.IsIdle() ? ", a read waiting" : "");
        return text.str();
    }

    // What the library calls.

    template <class Event>
    void OnEvent(EventClient& client, Road road, Event* event, uint32_t filterId) {
        const Scenes::Guard scene(m_scenes, std::string(NameOf(road)) + " call of " + client.Name());
        ExpectNoToken("a " + std::string(NameOf(road)) + " call of " + client.Name());
        std::mt19937 random(m_seed ^ (Tick() * 0x9e3779b9u));
        Judge(client, road, event, filterId);

        // A life inside the call now and then.
        if (random() % 8 == 0)
            LifeStep(random, "inside the " + std::string(NameOf(road)) + " call of " + client.Name(), &client);
        else if (random() % 8 == 0)
            StopInputClient(random, "inside the " + std::string(NameOf(road)) + " call of " + client.Name());
        if (!event)
            return;
        if (road == Road::Blocking)
            Answer(random, *event);
        else if (road == Road::NonBlocking && random() % 4 == 0)
            std::ignore = event->Postpone(false);
        if (road != Road::Blocking && road != Road::AfterVerdict && random() % 16 == 0)
            std::ignore = ImpersonateSelf(SecurityImpersonation);
    }

    void OnCaptureCall(CaptureClient& client, const char* what, uint32_t sentAt) {
        const std::string name = (client.capture ? client.capture->Name() : std::string("the subscriber list")) +
                                 "'s client " + std::to_string(client.serial);
        const Scenes::Guard scene(m_scenes, std::string(what) + " call of " + name);
        ExpectNoToken(std::string("a ") + what + " call of " + name);
        uint32_t removedAt = client.removedAt;
        // A device's release ends its clients' calls; a monitor's does not end the list's, which others notify too.
        if (const Capture* const capture = client.capture.get(); capture && capture->kind != Capture::Kind::Monitor &&
                                                                 capture->releasedAt &&
                                                                 (!removedAt || capture->releasedAt < removedAt))
            removedAt = capture->releasedAt;
        ++m_judged;
        if (std::string_view(what) == "change")
            JudgeChange(sentAt, name);
        if (removedAt && sentAt > removedAt)
            m_findings.Add("a call after its client's removal returned",
                           std::string(what) + " sent at " + std::to_string(sentAt) + " to " + name + " removed at " +
                               std::to_string(removedAt));
        std::mt19937 random(m_seed ^ (Tick() * 0x9e3779b9u));
        if (random() % 32 == 0)
            LifeStep(random, std::string("inside the ") + what + " call of " + name, nullptr, &client);
        else if (random() % 32 == 0)
            StopInputClient(random, std::string("inside the ") + what + " call of " + name);
    }

    /// The oldest of the posts that a reader of each capture of the device may still be calling its clients for.
    uint32_t InputStamp(Capture::Kind kind) const {
        const auto& posts = m_lastInput[static_cast<int>(kind)];
        uint32_t oldest = UINT32_MAX;
        for (const std::atomic<uint32_t>& post : posts)
            oldest = std::min(oldest, post.load());
        return oldest;
    }

private:
    void ExpectNoToken(const std::string& where) {
        if (ThreadHasToken())
            m_findings.Add("a thread holds a token that it did not take", where);
    }

    uint32_t SentAt(uint32_t mark) {
        const std::lock_guard lock(m_sentLock);
        const auto sent = m_sent.find(mark);
        return sent != m_sent.end() ? sent->second : 0;
    }

    /// A call for an event that the driver sent after the release or removal had returned.
    template <class Event>
    void Judge(EventClient& client, Road road, Event* event, uint32_t filterId) {
        if (!event || !event->IsSynchronous())
            return;
        const std::optional<sim::Bytes> id = ParamOf(*event, 0x309);
        if (!id || id->size() != 8)
            return;
        const uint32_t mark = static_cast<uint32_t>(sim::U64At(*id, 0) - sim::Event::FirstEventId);
        const uint32_t sentAt = SentAt(mark);
        if (!sentAt)
            return;
        ++m_judged;
        const std::string scene = std::string(NameOf(road)) + " call of " + client.Name() + " for event " +
                                  std::to_string(mark) + " sent at " + std::to_string(sentAt);
        if (const uint32_t releasedAt = client.releasedAt; releasedAt && sentAt > releasedAt)
            m_findings.Add("a call after its client's release returned",
                           scene + ", released at " + std::to_string(releasedAt));
        uint32_t removedAt = client.filtersRemovedAt;
        for (const EventClient::Filter& filter : client.filters) {
            if (filter.id == filterId && filter.id != 0 && filter.removedAt)
                removedAt = filter.removedAt;
        }
        if (removedAt && sentAt > removedAt)
            m_findings.Add("a call after its filter's removal returned",
                           scene + ", filter " + std::to_string(filterId) + " removed at " + std::to_string(removedAt));
    }

    /// Allows, denies, pre-replies, defers, postpones, replies from another thread, or leaves the verdict to the
    /// library.
    template <class Event>
    void Answer(std::mt19937& random, Event& event) {
        const auto verdict = random() % 3 == 0 ? BasicVerdict::Deny : BasicVerdict::Allow;
        switch (random() % 9) {
        case 8:
            // Kept past its call: a host thread answers it later, often after its verdict, when the answer must change
            // nothing.
            if (random() % 2 == 0)
                std::ignore = event.PreReplyAndDeferHandlers(verdict, 1000);
            Keep(event);
            break;
        case 0:
            std::ignore = event.PreReply(BasicVerdict::Allow, 1000);
            std::ignore = event.Reply(verdict);
            break;
        case 1:
            std::ignore = event.PreReplyAndDeferHandlers(verdict, 1000);
            break;
        case 2:
            std::ignore = event.Postpone(false);
            std::ignore = event.Reply(verdict);
            break;
        case 3: {
            std::thread other([&] { std::ignore = event.Reply(verdict); });
            other.join();
            break;
        }
        case 4:
            // A blocking handler that takes a token gives it back.
            if (ImpersonateSelf(SecurityImpersonation))
                RevertToSelf();
            break;
        case 5:
            break;
        default:
            std::ignore = event.Reply(verdict);
        }
    }

    void Keep(IEvent085& event) {
        const std::lock_guard lock(m_keptLock);
        m_kept.emplace_back(&event);
    }

    /// Answers an event kept past its call, by a pre-reply and a reply.
    void AnswerKept(std::mt19937& random, const std::string& where) {
        objptr_t<IEvent085> event;
        {
            const std::lock_guard lock(m_keptLock);
            if (m_kept.empty())
                return;
            event = std::move(m_kept.front());
            m_kept.pop_front();
        }
        const Scenes::Guard scene(m_scenes, where + ": answering a blocking event kept past its call");
        // A client's thread that takes the originator's token through the event gives it back through the event.
        if (random() % 2 == 0 && oxa::Succeeded(event->ImpersonateImmediately()))
            std::ignore = event->RevertImpersonation();
        std::ignore = event->PreReply(BasicVerdict::Allow, 1000);
        std::ignore = event->Reply(random() % 3 == 0 ? BasicVerdict::Deny : BasicVerdict::Allow);
    }

    // The lives.

    void RunThreads() {
        std::atomic<bool> stop = false;
        std::atomic<bool> stopSources = false;
        std::vector<std::thread> threads;
        std::vector<std::thread> sources;
        threads.reserve(HostThreads);
        sources.reserve(BlockingRaisers + 1);
        for (uint32_t n = 0; n < HostThreads; ++n) {
            threads.emplace_back([this, &stop, n] {
                std::mt19937 random(m_seed * 7919 + n);
                while (!stop) {
                    LifeStep(random, "host thread " + std::to_string(n));
                    AnswerKept(random, "host thread " + std::to_string(n));
                    ExpectNoToken("host thread " + std::to_string(n) + ", after an event kept past its call");
                    ExpectNoToken("host thread " + std::to_string(n));
                }
            });
        }
        for (uint32_t n = 0; n < BlockingRaisers; ++n) {
            sources.emplace_back([this, &stopSources, n] {
                std::mt19937 random(m_seed * 104729 + n);
                std::deque<uint32_t> kept;
                while (!stopSources)
                    RaiseBlocking(random, kept);
                for (const uint32_t mark : kept)
                    events.Forget(mark);
            });
        }
        sources.emplace_back([this, &stopSources] {
            std::mt19937 random(m_seed * 1299709);
            while (!stopSources)
                PostRecordsAndInput(random);
        });
        // On a busy machine a brief run goes on until the last interceptor has gone often enough.
        constexpr uint32_t FewestTeardowns = 100;
        const ULONGLONG start = GetTickCount64();
        for (ULONGLONG ran = 0;
             !HasFailure() && (ran < m_runMs || (m_teardowns < FewestTeardowns && ran < 3 * m_runMs));
             ran = GetTickCount64() - start)
            Sleep(50);
        // An event waits at the port while no interceptor reads it: the sources end first, with an interceptor that
        // stays until all have had their verdicts.
        std::mt19937 random(m_seed);
        MakeEventClient(random, "the end", true);
        const Scenes::Guard scene(m_scenes, "the end: waiting for the sources and the host threads to return");
        stopSources = true;
        for (std::thread& thread : sources)
            thread.join();
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        for (bool left = true; left;) {
            AnswerKept(random, "the end");
            const std::lock_guard lock(m_keptLock);
            left = !m_kept.empty();
        }
    }

    /// One step of a life: make or release something, remove a filter, add or remove a client, or announce an update.
    /// `inside`: the client whose call it is, if any.
    void LifeStep(std::mt19937& random, const std::string& where, EventClient* inside = nullptr,
                  CaptureClient* insideCapture = nullptr) {
        if (m_ending)
            return;
        const uint32_t choice = random() % 100;
        // Its maker, or another thread, may hold it.
        if (inside && inside->releasesInsideItsCall && choice < 50 && inside->claim.Take()) {
            const Scenes::Guard scene(m_scenes, where + ": releasing its own client");
            Release(random, *inside);
        } else if (insideCapture && insideCapture->capture && choice < 15 && insideCapture->capture->claim.Take()) {
            const Scenes::Guard scene(m_scenes, where + ": releasing its own capture");
            ReleaseCapture(*insideCapture->capture);
        } else if (insideCapture && choice < 30 && insideCapture->claim.Take()) {
            const Scenes::Guard scene(m_scenes, where + ": removing itself");
            Unregister(*insideCapture);
        } else if (choice < 30) {
            MakeEventClient(random, where);
        } else if (choice < 45) {
            if (const auto client = Pick(m_eventClients, random)) {
                const Scenes::Guard scene(m_scenes, where + ": releasing " + client->Name());
                Release(random, *client);
            }
        } else if (choice < 55) {
            if (const auto client = Pick(m_eventClients, random)) {
                const Scenes::Guard scene(m_scenes, where + ": releasing the interceptor of " + client->Name());
                ReleaseInterceptor(*client);
            }
        } else if (choice < 62) {
            if (const auto client = Pick(m_eventClients, random)) {
                const Scenes::Guard scene(m_scenes, where + ": removing a filter of " + client->Name());
                RemoveFilter(random, *client);
            }
        } else if (choice < 72) {
            MakeCapture(random, where);
        } else if (choice < 78) {
            if (const auto capture = Pick(m_captures, random)) {
                const Scenes::Guard scene(m_scenes, where + ": releasing " + capture->Name());
                ReleaseCapture(*capture);
            }
        } else if (choice < 86) {
            Subscribe(where);
        } else if (choice < 92) {
            if (const auto client = Pick(m_subscribers, random)) {
                const Scenes::Guard scene(m_scenes, where + ": unsubscribing client " + std::to_string(client->serial));
                Unregister(*client);
            }
        } else if (choice < 93) {
            const Scenes::Guard scene(m_scenes, where + ": asking the update service");
            std::ignore = host.updates.Observers();
        } else if (choice < 97) {
            if (const auto capture = PickMonitor(random)) {
                const Scenes::Guard scene(m_scenes, where + ": stopping or starting " + capture->Name());
                StopOrStartMonitor(*capture, random);
            }
        } else if (!inside && !insideCapture && random() % 16 == 0) {
            const Scenes::Guard scene(m_scenes, where + ": announcing an update");
            host.updates.Announce(L"qz7", {L"zorvpp.xms"});
        }
    }

    /// The host's file service, read by the update notice: the host makes and releases there too.
    void InsideTheUpdateNotice() {
        if (m_ending)
            return;
        thread_local std::mt19937 random(m_seed ^ GetCurrentThreadId());
        const uint32_t choice = random() % 4;
        if (choice == 0)
            MakeEventClient(random, "inside the update notice");
        else if (choice == 1) {
            if (const auto client = Pick(m_eventClients, random)) {
                const Scenes::Guard scene(m_scenes, "inside the update notice: releasing " + client->Name());
                Release(random, *client);
            }
        } else if (choice == 2) {
            StopInputClient(random, "inside the update notice");
        }
    }

    // Stops and restarts of the captures inside other objects' client calls.

    /// Takes a client off its keyboard, mouse or touch capture, whose reader may be in a call that waits for what this
    /// thread holds; now and then the capture gets a new client at once, which starts it again.
    void StopInputClient(std::mt19937& random, const std::string& where) {
        const auto client = Pick(m_inputClients, random);
        if (!client)
            return;
        const std::shared_ptr<Capture> capture = client->capture;
        {
            const Scenes::Guard scene(m_scenes, where + ": stopping client " + std::to_string(client->serial) + " of " +
                                                    capture->Name());
            Unregister(*client);
        }
        if (!client->claim.gone)
            return;
        ++m_inputStops;
        Drop(m_inputClients, *client);
        if (capture->kind == Capture::Kind::Touch || random() % 2 != 0 || !capture->claim.Take())
            return;
        const oxa::ScopeExit give([&] { capture->claim.Give(); });
        if (capture->claim.gone)
            return;
        const auto fresh = std::make_shared<CaptureClient>(*this, capture, ++m_subscriberCount);
        {
            const std::lock_guard lock(m_poolLock);
            m_allCaptureClients.push_back(fresh);
        }
        const Scenes::Guard scene(m_scenes, where + ": starting " + capture->Name() + " again for client " +
                                                std::to_string(fresh->serial));
        fresh->registered = oxa::Succeeded(capture->keyboard ? capture->keyboard->RegisterClient(fresh.get(), {})
                                                             : capture->mouse->StartMouseCapture(fresh.get()));
        if (fresh->registered) {
            ++m_inputRestarts;
            const std::lock_guard lock(m_poolLock);
            m_inputClients.push_back(fresh);
        }
    }

    /// A live one, taken out of `pool` under its claim, or null.
    template <class T>
    std::shared_ptr<T> Pick(std::vector<std::shared_ptr<T>>& pool, std::mt19937& random) {
        const std::lock_guard lock(m_poolLock);
        for (int attempt = 0; attempt < 3 && !pool.empty(); ++attempt) {
            const size_t at = random() % pool.size();
            if (pool[at]->claim.Take())
                return pool[at];
        }
        return nullptr;
    }
    template <class T>
    void Drop(std::vector<std::shared_ptr<T>>& pool, const T& item) {
        const std::lock_guard lock(m_poolLock);
        std::erase_if(pool, [&](const auto& entry) { return entry.get() == &item; });
    }
    template <class T>
    size_t Count(const std::vector<std::shared_ptr<T>>& pool) {
        const std::lock_guard lock(m_poolLock);
        return pool.size();
    }

    /// `keeper`: an application with an interceptor and no filter, whatever the others do.
    void MakeEventClient(std::mt19937& random, const std::string& where, bool keeper = false) {
        if (!keeper &&
            (m_interceptors >= static_cast<int32_t>(MostEventClients) || Count(m_eventClients) >= 2 * MostEventClients))
            return;
        const auto kind = keeper ? EventClient::Kind::Interceptor0811
                                 : static_cast<EventClient::Kind>(random() % 10 < 6 ? random() % 3 : 3 + random() % 2);
        auto client = std::make_shared<EventClient>(*this, kind, ++m_serial);
        client->releasesInsideItsCall = random() % 3 == 0;
        if (keeper) {
            {
                const std::lock_guard lock(m_poolLock);
                m_allEventClients.push_back(client);
            }
            const Scenes::Guard scene(m_scenes, where + ": making the interceptor that reads the last events");
            client->claim.Take();
            ASSERT_OK(m_factory0811->RegisterApplication(client->serial, 0, 0, 0, 0, client->application0811.put()));
            ASSERT_OK(client->application0811->CreateInterceptor(client->interceptor0811.put()));
            return;
        }
        {
            const std::lock_guard lock(m_poolLock);
            m_allEventClients.push_back(client);
        }
        const Scenes::Guard scene(m_scenes, where + ": making " + client->Name());
        client->claim.Take();
        bool made = false;
        switch (kind) {
        case EventClient::Kind::Interceptor0811:
            made = oxa::Succeeded(
                       m_factory0811->RegisterApplication(client->serial, 0, 0, 0, 0, client->application0811.put())) &&
                   MakeFilters(random, *client, *client->application0811, client->interceptor0811, client->handler089);
            break;
        case EventClient::Kind::Interceptor089:
            made = oxa::Succeeded(
                       m_factory089->RegisterApplication(client->serial, 0, 0, 0, client->application089.put())) &&
                   MakeFilters(random, *client, *client->application089, client->interceptor089, client->handler089);
            break;
        case EventClient::Kind::Interceptor085:
            made = oxa::Succeeded(
                       m_factory085->RegisterApplication(client->serial, 0, 0, 0, client->application085.put())) &&
                   MakeFilters(random, *client, *client->application085, client->interceptor085, client->handler085);
            break;
        case EventClient::Kind::Files:
            made = oxa::Succeeded(host.Create(class_id::FileInterceptor, client->files)) &&
                   oxa::Succeeded(client->files->Init(5000)) &&
                   oxa::Succeeded(client->files->SetupFilters(file_events::Create, &client->handler085));
            break;
        case EventClient::Kind::Whitelist:
            made = oxa::Succeeded(host.Create(class_id::WhitelistManager, client->whitelistManager)) &&
                   oxa::Succeeded(client->whitelistManager->CreateInterceptor(&client->handler089,
                                                                              client->whitelistInterceptor.put()));
            break;
        }
        if (client->interceptor0811 || client->interceptor089 || client->interceptor085 || made) {
            client->counted = true;
            ++m_interceptors;
        }
        if (!made) {
            // Refused, as a create during a teardown on a thread that calls clients may be.
            Release(random, *client);
            return;
        }
        {
            const std::lock_guard lock(m_poolLock);
            m_eventClients.push_back(client);
        }
        client->claim.Give();
    }

    template <class Application, class Interceptor, class Handler>
    bool MakeFilters(std::mt19937& random, EventClient& client, Application& application,
                     objptr_t<Interceptor>& interceptor, Handler& handler) {
        // Only the newest generation tells its id, which names its filters to the driver.
        if constexpr (requires { application.GetApplicationId(&client.appId); }) {
            if (oxa::Failed(application.GetApplicationId(&client.appId)))
                return false;
        }
        if (oxa::Failed(application.CreateInterceptor(interceptor.put())))
            return false;
        const uint32_t roads = 1 + random() % 3;
        for (uint32_t n = 0; n < 2; ++n) {
            if (!(roads & (1u << n)))
                continue;
            EventClient::Filter& slot = client.filters[n];
            slot.blocking = n == 0;
            objptr_t<IFilter> filter;
            uint32_t id = 0;
            if (oxa::Failed(slot.blocking ? interceptor->CreateFilter(filter.put())
                                          : interceptor->CreateNonBlockingFilter(filter.put())) ||
                oxa::Failed(filter->SetFunctionId(&FileFunction)) ||
                oxa::Failed(interceptor->SubmitFilter(filter.get(), &handler)) || oxa::Failed(filter->GetFilterId(&id)))
                return false;
            slot.id = id;
            if (client.appId == 0)
                continue;
            const std::lock_guard lock(m_poolLock);
            auto& recent = slot.blocking ? m_recentBlocking : m_recentNonBlocking;
            recent.push_back({client.appId, id});
            if (recent.size() > 32)
                recent.pop_front();
        }
        return true;
    }

    /// Under its claim, which it keeps: the client is gone. Once the soak ends, without it.
    void Release(std::mt19937& random, EventClient& client) {
        if (client.claim.gone.exchange(true))
            return;
        Drop(m_eventClients, client);
        if (random() % 2 == 0) {
            client.application0811.reset();
            client.application089.reset();
            client.application085.reset();
        }
        LetInterceptorGo(client);
        // Another thread's release of the last interceptor may come in between.
        if (random() % 2 == 0)
            Sleep(random() % 2);
        client.application0811.reset();
        client.application089.reset();
        client.application085.reset();
        client.files.reset();
        client.whitelistManager.reset();
        client.releasedAt = Tick();
        if (client.kind == EventClient::Kind::Files || client.kind == EventClient::Kind::Whitelist)
            CountInterceptorGone(client);
    }

    /// An application's filters outlive its interceptor; its release comes later. Under its claim, which it gives back.
    void ReleaseInterceptor(EventClient& client) {
        const oxa::ScopeExit give([&] { client.claim.Give(); });
        if (client.kind != EventClient::Kind::Files && client.kind != EventClient::Kind::Whitelist)
            LetInterceptorGo(client);
    }

    void LetInterceptorGo(EventClient& client) {
        if (!client.interceptor0811 && !client.interceptor089 && !client.interceptor085 && !client.whitelistInterceptor)
            return;
        client.interceptor0811.reset();
        client.interceptor089.reset();
        client.interceptor085.reset();
        client.whitelistInterceptor.reset();
        if (client.kind != EventClient::Kind::Whitelist && client.kind != EventClient::Kind::Files)
            CountInterceptorGone(client);
    }
    void CountInterceptorGone(EventClient& client) {
        if (client.counted.exchange(false) && --m_interceptors == 0)
            ++m_teardowns;
    }

    void RemoveFilter(std::mt19937& random, EventClient& client) {
        const oxa::ScopeExit give([&] { client.claim.Give(); });
        EventClient::Filter& filter = client.filters[random() % 2];
        if (client.kind == EventClient::Kind::Files) {
            if (oxa::Succeeded(client.files->RemoveFilters()))
                client.filtersRemovedAt = Tick();
            return;
        }
        if (filter.id == 0 || filter.removedAt)
            return;
        ResultCode code = result::NotImplemented;
        if (client.interceptor0811)
            code = client.interceptor0811->RemoveFilter(filter.id);
        else if (client.interceptor089)
            code = client.interceptor089->RemoveFilter(filter.id);
        else if (client.interceptor085)
            code = client.interceptor085->RemoveFilter(filter.id);
        if (oxa::Succeeded(code))
            filter.removedAt = Tick();
    }

    void MakeCapture(std::mt19937& random, const std::string& where) {
        if (Count(m_captures) >= MostCaptures)
            return;
        const auto capture = std::make_shared<Capture>(static_cast<Capture::Kind>(random() % 4), ++m_captureCount);
        const Scenes::Guard scene(m_scenes, where + ": making " + capture->Name());
        capture->claim.Take();
        {
            const std::lock_guard lock(m_poolLock);
            m_allCaptures.push_back(capture);
        }
        std::vector<std::shared_ptr<CaptureClient>> clients;
        const uint32_t count =
            capture->kind == Capture::Kind::Touch || capture->kind == Capture::Kind::Monitor ? 1 : 1 + random() % 2;
        for (uint32_t n = 0; n < count; ++n) {
            clients.push_back(std::make_shared<CaptureClient>(*this, capture, ++m_subscriberCount));
            const std::lock_guard lock(m_poolLock);
            m_allCaptureClients.push_back(clients.back());
        }
        bool made = true;
        switch (capture->kind) {
        case Capture::Kind::Keyboard:
            made = oxa::Succeeded(host.Create(class_id::KeyboardInputManager, capture->keyboard));
            for (const auto& client : clients)
                client->registered = made && oxa::Succeeded(capture->keyboard->RegisterClient(client.get(), {}));
            break;
        case Capture::Kind::Mouse:
            made = oxa::Succeeded(host.Create(class_id::MouseManager, capture->mouse));
            for (const auto& client : clients)
                client->registered = made && oxa::Succeeded(capture->mouse->StartMouseCapture(client.get()));
            break;
        case Capture::Kind::Touch:
            made = oxa::Succeeded(host.Create(class_id::SecureTouch, capture->touch));
            for (const auto& client : clients)
                client->registered = made && oxa::Succeeded(capture->touch->StartTouchCapture({80, 60}, client.get()));
            break;
        case Capture::Kind::Monitor:
            // Its client subscribes to the list that it notifies.
            made = oxa::Succeeded(host.Create(class_id::FileMonitor088, capture->monitor));
            if (made) {
                MonitorMayCall(*capture);
                made = oxa::Succeeded(capture->monitor->Control(ServiceRequest::Start));
            }
            for (const auto& client : clients) {
                client->registered = oxa::Succeeded(m_registry->Add(client.get()));
                const std::lock_guard lock(m_poolLock);
                m_subscribers.push_back(client);
            }
            break;
        }
        {
            const std::lock_guard lock(m_poolLock);
            m_captures.push_back(capture);
            for (const auto& client : clients) {
                if (client->registered && capture->kind != Capture::Kind::Monitor)
                    m_inputClients.push_back(client);
            }
        }
        // Under the claim, so that no other thread uses what it lets go of.
        if (!made)
            ReleaseCapture(*capture);
        capture->claim.Give();
    }

    void ReleaseCapture(Capture& capture) {
        if (capture.claim.gone.exchange(true))
            return;
        Drop(m_captures, capture);
        capture.keyboard.reset();
        capture.mouse.reset();
        capture.touch.reset();
        capture.monitor.reset();
        MonitorCallsNoMore(capture);
        capture.releasedAt = Tick();
    }

    // ---- File-change monitors stopped, also inside other objects' client calls, and started again

    /// A live monitor, taken out of the captures under its claim, or null.
    std::shared_ptr<Capture> PickMonitor(std::mt19937& random) {
        const std::lock_guard lock(m_poolLock);
        const size_t count = m_captures.size();
        for (size_t n = 0, at = count ? random() % count : 0; n < count; ++n, at = (at + 1) % count) {
            if (m_captures[at]->kind == Capture::Kind::Monitor && m_captures[at]->claim.Take())
                return m_captures[at];
        }
        return nullptr;
    }

    /// Under its claim, which it gives back.
    void StopOrStartMonitor(Capture& capture, std::mt19937& random) {
        const oxa::ScopeExit give([&] { capture.claim.Give(); });
        if (capture.kind != Capture::Kind::Monitor || !capture.monitor)
            return;
        // Now and then the driver refuses the next closes, whichever monitor sends them: only a close ends a read.
        if (random() % 8 == 0)
            driver.Fail(0xae, E_FAIL, 1 + random() % 3);
        if (!capture.monitorMayCall) {
            MonitorMayCall(capture);
            std::ignore = capture.monitor->Control(ServiceRequest::Start);
        } else if (oxa::Succeeded(capture.monitor->Control(ServiceRequest::Stop))) {
            // Refused inside a notification of the monitors, which it would wait for.
            MonitorCallsNoMore(capture);
        }
    }

    /// Before its monitor is asked to start.
    void MonitorMayCall(Capture& capture) {
        if (std::exchange(capture.monitorMayCall, true))
            return;
        const std::lock_guard lock(m_monitorLock);
        ++m_monitorsThatMayCall;
    }
    /// After a stop or the release of its monitor has returned.
    void MonitorCallsNoMore(Capture& capture) {
        if (!std::exchange(capture.monitorMayCall, false))
            return;
        const std::lock_guard lock(m_monitorLock);
        if (--m_monitorsThatMayCall == 0)
            m_monitorsStoppedAt = Tick();
    }

    /// Any monitor notifies every subscriber, so only a change given to the driver while none may call is judged: one
    /// that a monitor stopped before it still reads.
    void JudgeChange(uint32_t sentAt, const std::string& name) {
        const std::lock_guard lock(m_monitorLock);
        if (m_monitorsThatMayCall == 0 && sentAt > m_monitorsStoppedAt)
            m_findings.Add("a change after every monitor's stop or release returned",
                           "change sent at " + std::to_string(sentAt) + " to " + name + ", all stopped at " +
                               std::to_string(m_monitorsStoppedAt));
    }

    void Subscribe(const std::string& where) {
        const auto client = std::make_shared<CaptureClient>(*this, nullptr, ++m_subscriberCount);
        {
            const std::lock_guard lock(m_poolLock);
            m_allCaptureClients.push_back(client);
        }
        const Scenes::Guard scene(m_scenes, where + ": subscribing client " + std::to_string(client->serial));
        client->claim.Take();
        client->registered = oxa::Succeeded(m_registry->Add(client.get()));
        {
            const std::lock_guard lock(m_poolLock);
            m_subscribers.push_back(client);
        }
        client->claim.Give();
    }

    /// Takes the client off its capture, or off the subscriber list, under its claim.
    void Unregister(CaptureClient& client) {
        if (!client.registered || client.claim.gone)
            return;
        ResultCode code = result::Ok;
        if (!client.capture || client.capture->kind == Capture::Kind::Monitor) {
            code = m_registry->Remove(&client);
        } else {
            // Its release is the client's removal too.
            const std::shared_ptr<Capture>& capture = client.capture;
            if (!capture->claim.Take()) {
                client.claim.Give();
                return;
            }
            const oxa::ScopeExit give([&] { capture->claim.Give(); });
            if (capture->keyboard)
                code = capture->keyboard->UnregisterClient(&client);
            else if (capture->mouse)
                code = capture->mouse->StopMouseCapture(&client);
            else if (capture->touch)
                code = capture->touch->StopTouchCapture(&client);
        }
        if (oxa::Failed(code)) {
            client.claim.Give();
            return;
        }
        client.claim.gone = true;
        client.removedAt = Tick();
        Drop(m_subscribers, client);
    }

    // The sources.

    /// A few at once, so that events keep coming while some wait for their verdicts.
    void RaiseBlocking(std::mt19937& random, std::deque<uint32_t>& kept) {
        constexpr size_t KeptVerdicts = 500;
        uint32_t marks[4] = {};
        for (uint32_t& mark : marks)
            mark = RaiseOne(random);
        for (const uint32_t mark : marks) {
            if (!mark)
                continue;
            {
                const Scenes::Guard scene(m_scenes, "awaiting the verdict of blocking event " + std::to_string(mark));
                try {
                    events.Await(mark);
                } catch (const std::exception& error) {
                    m_findings.Add("a blocking event left without a verdict",
                                   std::to_string(mark) + ": " + error.what());
                }
            }
            kept.push_back(mark);
            if (kept.size() > KeptVerdicts) {
                events.Forget(kept.front());
                kept.pop_front();
            }
        }
    }

    /// For a recent filter, gone or not, or for all that match; 0 when none does.
    uint32_t RaiseOne(std::mt19937& random) {
        sim::Event event = FileEvent();
        const uint32_t choice = random() % 10;
        if (choice < 4) {
            const std::lock_guard lock(m_poolLock);
            if (!m_recentBlocking.empty())
                event.For(m_recentBlocking[random() % m_recentBlocking.size()]);
        } else if (choice == 4) {
            event = sim::Event(3, 0x00, 0).Name(0x0b, LR"(\Device\HarddiskVolume1\a.txt)");
        } else if (choice == 5) {
            event = sim::Event(8, 4, 0);
        }
        const uint32_t mark = events.Raise(event);
        if (!mark)
            Sleep(1);
        else
            ++m_raised;
        return mark;
    }

    void PostRecordsAndInput(std::mt19937& random) {
        const Scenes::Guard scene(m_scenes, "posting records and input");
        const uint32_t choice = random() % 20;
        if (choice < 8) {
            sim::Event event = FileEvent();
            if (choice < 3) {
                const std::lock_guard lock(m_poolLock);
                if (!m_recentNonBlocking.empty())
                    event.For(m_recentNonBlocking[random() % m_recentNonBlocking.size()]);
            } else if (choice == 3) {
                event = sim::Event(3, 0x0d, 1);
            } else if (choice == 4) {
                event = sim::Event(3, 18, 0);
            }
            logger.Raise(event);
        } else if (choice == 8) {
            logger.Interrupt(DataLoss);
        } else if (choice < 11) {
            Post(input.keyboard, Capture::Kind::Keyboard,
                 [](uint32_t stamp) { return Input::Key(static_cast<uint16_t>(0x10 + stamp % 0x40)); });
        } else if (choice < 13) {
            Post(input.mouse, Capture::Kind::Mouse, [](uint32_t) { return Input::Mouse(0, 0, 1, 1); });
        } else if (choice < 15) {
            Post(input.touch, Capture::Kind::Touch, [](uint32_t stamp) { return Input::Touch({.id = stamp}); });
        } else if (choice < 17) {
            database.Queue(ChangeDatabase::Batch(1, Tick()));
        }
        Sleep(random() % 4 == 0 ? 1 : 0);
    }

    /// Only while a reader waits with nothing left to take, so that each reader is calling its clients for one of the
    /// latest posts at most.
    template <class Make>
    void Post(sim::InputFilter& filter, Capture::Kind kind, Make make) {
        if (!filter.IsCapturing() || filter.IdleReads() == 0)
            return;
        const uint32_t stamp = Tick();
        m_lastInput[static_cast<int>(kind)][stamp % MostCaptures] = stamp;
        filter.Post(make(stamp));
    }

    void LetAllGo() {
        const Scenes::Guard scene(m_scenes, "the end: releasing all that is left");
        m_ending = true;
        std::mt19937 random(m_seed);
        std::vector<std::shared_ptr<EventClient>> clients;
        std::vector<std::shared_ptr<Capture>> captures;
        std::vector<std::shared_ptr<CaptureClient>> subscribers;
        {
            const std::lock_guard lock(m_poolLock);
            clients = m_allEventClients;
            captures = m_allCaptures;
            subscribers = m_allCaptureClients;
        }
        for (const auto& client : clients) {
            const Scenes::Guard releasing(m_scenes, "releasing " + client->Name());
            Release(random, *client);
        }
        for (const auto& capture : captures) {
            const Scenes::Guard releasing(m_scenes, "releasing " + capture->Name());
            ReleaseCapture(*capture);
        }
        for (const auto& client : subscribers) {
            const Scenes::Guard removing(m_scenes, "removing subscriber " + std::to_string(client->serial));
            if (client->registered && (!client->capture || client->capture->kind == Capture::Kind::Monitor))
                std::ignore = m_registry->Remove(client.get());
        }
        {
            const Scenes::Guard releasing(m_scenes,
                                          "releasing the subscriber list, the factories and the shared objects");
            m_registry.reset();
            m_factory0811.reset();
            m_factory089.reset();
            m_factory085.reset();
            host.locator.ReleaseSharedObjects();
        }
        const Scenes::Guard waiting(m_scenes, "waiting for the captures and the change database to close");
        EXPECT_TRUE(WaitUntil([&] {
            return input.keyboard.IsCapturing() == false && input.mouse.IsCapturing() == false &&
                   input.touch.IsCapturing() == false && !database.IsOpen();
        })) << "a capture is still on";
        // The handlers and clients wait until the library has let go of them.
        const Scenes::Guard letting(m_scenes, "waiting for the library to let go of the handlers and clients");
        const std::lock_guard lock(m_poolLock);
        m_eventClients.clear();
        m_captures.clear();
        m_subscribers.clear();
        m_allEventClients.clear();
        m_allCaptures.clear();
        m_allCaptureClients.clear();
        m_inputClients.clear();
    }

    const uint32_t m_seed;
    const ULONGLONG m_runMs;
    sim::Services services{library.Module()};
    sim::Input& input = driver.Use<sim::Input>();
    ChangeDatabase& database = driver.Use<ChangeDatabase>();
    Scenes m_scenes;
    Findings m_findings;

    objptr_t<IApplicationFactory0811> m_factory0811 = host.Service<IApplicationFactory0811>();
    objptr_t<IApplicationFactory089> m_factory089 = host.Service<IApplicationFactory089>();
    objptr_t<IApplicationFactory085> m_factory085 = host.Service<IApplicationFactory085>();
    objptr_t<ISubscriberRegistry> m_registry;

    std::mutex m_keptLock;
    std::deque<objptr_t<IEvent085>> m_kept;
    std::mutex m_sentLock;
    std::map<uint32_t, uint32_t> m_sent;
    /// The latest posts to each device, one for each capture that may read it.
    std::atomic<uint32_t> m_lastInput[4][MostCaptures] = {};

    std::mutex m_poolLock;
    std::vector<std::shared_ptr<EventClient>> m_eventClients;
    std::vector<std::shared_ptr<Capture>> m_captures;
    std::vector<std::shared_ptr<CaptureClient>> m_subscribers;
    /// Everything made, kept until the library has let go of it.
    std::vector<std::shared_ptr<EventClient>> m_allEventClients;
    std::vector<std::shared_ptr<Capture>> m_allCaptures;
    std::vector<std::shared_ptr<CaptureClient>> m_allCaptureClients;
    /// The registered clients of the keyboard, mouse and touch captures.
    std::vector<std::shared_ptr<CaptureClient>> m_inputClients;
    std::deque<sim::Event::FilterRecord> m_recentBlocking;
    std::deque<sim::Event::FilterRecord> m_recentNonBlocking;

    std::atomic<uint32_t> m_serial = 0;
    std::atomic<uint32_t> m_captureCount = 0;
    std::atomic<uint32_t> m_subscriberCount = 0;
    std::atomic<uint32_t> m_raised = 0;
    std::atomic<int32_t> m_interceptors = 0;
    std::atomic<uint32_t> m_teardowns = 0;
    std::atomic<uint32_t> m_judged = 0;
    std::atomic<uint32_t> m_inputStops = 0;
    std::atomic<uint32_t> m_inputRestarts = 0;
    /// From here on, no call makes or releases anything.
    std::atomic<bool> m_ending = false;

    std::mutex m_monitorLock;
    uint32_t m_monitorsThatMayCall = 0;
    /// When the last that might call stopped or went.
    uint32_t m_monitorsStoppedAt = 0;
};

template <class Interface, class Event>
ResultCode OXA_CALL Handler<Interface, Event>::OnSyncEvent(Event* event, uint32_t filterId) {
    m_soak.OnEvent(m_client, Road::Blocking, event, filterId);
    return result::Ok;
}
template <class Interface, class Event>
ResultCode OXA_CALL Handler<Interface, Event>::OnSyncEventAfterVerdict(Event* event, uint32_t filterId) {
    m_soak.OnEvent(m_client, Road::AfterVerdict, event, filterId);
    return result::Ok;
}
template <class Interface, class Event>
ResultCode OXA_CALL Handler<Interface, Event>::OnAsyncEvent(Event* event, uint32_t filterId) {
    m_soak.OnEvent(m_client, Road::NonBlocking, event, filterId);
    return result::Ok;
}
template <class Interface, class Event>
ResultCode OXA_CALL Handler<Interface, Event>::OnDataLoss() {
    m_soak.OnEvent<Event>(m_client, Road::DataLoss, nullptr, 0);
    return result::Ok;
}
ResultCode OXA_CALL Handler089::OnPostponedAsyncEvent(IEvent089* event, uint32_t filterId) {
    m_soak.OnEvent(m_client, Road::Postponed, event, filterId);
    return result::Ok;
}

ResultCode OXA_CALL CaptureClient::OnKeyDown(const secure_keyboard::KeyboardEvent*) {
    m_soak.OnCaptureCall(*this, "key", m_soak.InputStamp(Capture::Kind::Keyboard));
    return result::Ok;
}
ResultCode OXA_CALL CaptureClient::OnKeyUp(const secure_keyboard::KeyboardEvent*) {
    m_soak.OnCaptureCall(*this, "key", m_soak.InputStamp(Capture::Kind::Keyboard));
    return result::Ok;
}
ResultCode OXA_CALL CaptureClient::OnMouseData(int32_t, int32_t, uint16_t) {
    m_soak.OnCaptureCall(*this, "mouse", m_soak.InputStamp(Capture::Kind::Mouse));
    return result::Ok;
}
ResultCode OXA_CALL CaptureClient::OnCaptureEnded() {
    m_soak.OnCaptureCall(*this, "mouse end", 0);
    return result::Ok;
}
ResultCode OXA_CALL CaptureClient::OnTouch(const secure_touch::TouchEvent* event) {
    m_soak.OnCaptureCall(*this, "touch", event->contactId);
    return result::Ok;
}
ResultCode OXA_CALL CaptureClient::NotifyChanges(const ChangeRecord* records, uint32_t count) {
    m_soak.OnCaptureCall(*this, "change", count ? static_cast<uint32_t>(records[0].fileId) : 0);
    return result::Ok;
}
ResultCode OXA_CALL CaptureClient::NotifyReset() {
    m_soak.OnCaptureCall(*this, "reset", 0);
    return result::Ok;
}
ResultCode OXA_CALL CaptureClient::NotifyOther() {
    m_soak.OnCaptureCall(*this, "monitor failure", 0);
    return result::Ok;
}

// A long run outlasts the time limit of tools/test, so start it by itself:
//     ZORVPP_SOAK_SECONDS=600 tools/run-test build/bin/whole_tests.exe --gtest_filter="SoakTest.*"
TEST(SoakTest, LifecyclesMeetOnManyThreads) {
    const uint32_t seed = FromEnvironment("ZORVPP_SOAK_SEED", DefaultSeed);
    const ULONGLONG runMs =
        std::getenv("ZORVPP_SOAK_SECONDS") ? FromEnvironment("ZORVPP_SOAK_SECONDS", 0) * 1000ull : ShortSeconds * 1000;
    const HMODULE kept = LoadLibraryW(L"zorvpp.dll");
    ASSERT_TRUE(kept);
    // The soak's own watchdog ends with its run: a hang in the teardown of the host and the driver, or in the unload,
    // would otherwise stall the program without a word.
    std::atomic<ULONGLONG> ranAt = 0;
    const Watchdog teardown([&] {
        const ULONGLONG at = ranAt;
        return at && GetTickCount64() - at > Watchdog::LimitMs
                   ? "The soak has hung in its teardown (ZORVPP_SOAK_SEED=" + std::to_string(seed) + " runs it again)\n"
                   : std::string();
    });
    {
        Soak soak(seed, runMs);
        soak.TestBody();
        ranAt = GetTickCount64();
    }
    FreeLibrary(kept);
    // A detached teardown lets its hold of the module go on its way out, just after the last object has gone.
    ASSERT_TRUE(WaitUntil([] { return !GetModuleHandleW(L"zorvpp.dll"); })) << "the DLL has not unloaded";
}

} // namespace
