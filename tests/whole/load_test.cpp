#include "support/interception_test.h"

#include "sim/driver/files.h"

#include <oxa/util/scope_exit.h>
#include <zorv/file.h>

#include <future>
#include <numeric>

namespace {

using namespace zorv;
using oxa::objptr_t;

constexpr uint32_t BriefRun = 2000;
constexpr uint32_t RaiserCount = 8;
constexpr uint32_t LoopThreads = 16;
/// Messages that the driver queues at once while every loop thread is in a handler.
constexpr uint32_t BurstSize = 300;
constexpr uint32_t SerialParameter = 0x500;
/// Its handler holds the loop thread until the test lets it go.
constexpr uint32_t HoldParameter = 0x501;
constexpr const wchar_t* FileName = LR"(\Device\HarddiskVolume1\a.txt)";
constexpr std::string_view Content = "0123456789";

enum class Threads { Kept, Fresh };

/// One life of the DLL. Each serial number is raised twice: as a blocking event and as a non-blocking one. Bursts of
/// blocking events, damaged ones among them, are queued by the driver faster than the library answers them.
class Life : public InterceptionTest {
public:
    Life(uint32_t eventCount, Threads threads) : m_deliveries(eventCount / 2) {
        if (threads == Threads::Fresh) {
            host.threadManager.UseFreshThreads();
            host.threadPools.UseFreshThreads();
        }
        driver.StopRecording();
        host.tracer.SetLevel(300);
        if (eventCount <= BriefRun)
            heap.UseGuardPages();
        else
            host.allocator.UsePlainHeap();
        m_files.Put(FileName, {.content = sim::Bytes::From(Content.data(), Content.size())});
    }

    void TestBody() override {
        // Its filters make the driver send every event, also while nobody has an interceptor.
        Client& client = NewClient();
        Submit(client, NewHandler());
        SubmitNonBlocking(client, NewHandler());
        client.interceptor.reset();

        // At first the message loops live only as long as one comer's interceptor: they stop and start amid the
        // events, and cancel their reads while messages wait at the port.
        WhileClientsComeAndGo(1, [&] {
            RaiseFromManyThreads(100, false);
            ExpectOneVerdictEach(RaiseBurst(), false);
        });

        oxa::CheckResult(client.application->CreateInterceptor(client.interceptor.put()));
        AwaitMarks();
        Guard(client);
        WhileClientsComeAndGo(2, [&] {
            ExpectOneVerdictEach(RaiseBurstWhileAllAreHeld(), true);
            RaiseFromManyThreads(m_deliveries.size(), true);
            ExpectOneVerdictEach(RaiseBurstWhileAllAreHeld(), true);
            ExpectEachOnce();
            TakeTheDriverAway();
        });

        client = {};
        m_fileFactory.reset();
        host.locator.ReleaseSharedObjects();
        EXPECT_EQ(handles.OpenHandles(), 0u);
    }

private:
    static sim::Event EventOf(uint32_t serial) {
        // Every seventh is a long message.
        return FileEvent().Word(SerialParameter, serial).Name(0x0b, FileName).PaddedTo(serial % 7 == 0 ? 2000 : 0);
    }
    static uint32_t SerialOf(IEvent089& event) { return sim::U32At(ParamOf(event, SerialParameter).value(), 0); }
    static bool IsDenied(uint32_t serial) { return serial % 3 == 0; }
    static bool IsPostponed(uint32_t serial) { return serial % 5 == 0; }

    /// While the driver is there, everything must succeed.
    bool Works(ResultCode code) const {
        EXPECT_TRUE(code == 0 || m_driverGone) << std::hex << code;
        return code == 0;
    }

    void ReadFileOf(IEvent089& event) const {
        objptr_t<oxa::IIO> file;
        char text[16];
        uint32_t size = 0;
        if (Works(m_fileFactory->OpenFile(&event, 0, file.put())) && Works(file->Read(text, sizeof text, size))) {
            EXPECT_EQ(std::string_view(text, size), Content);
        }
    }

    /// The client that stays: it reads the file of each event, denies some and postpones some.
    void Guard(Client& client) {
        m_fileFactory = host.Create<IFileFactory>(class_id::FileFactory);
        ScriptedHandler& handler = NewHandler([this](IEvent089& event) {
            if (ParamOf(event, HoldParameter)) {
                ++m_held;
                WaitForSingleObject(m_release.Get(), INFINITE);
                return Allow(event);
            }
            ReadFileOf(event);
            IsDenied(SerialOf(event)) ? Deny(event) : Allow(event);
        });
        handler.onPostponed = [this](IEvent089& event) {
            ReadFileOf(event);
            ++m_deliveries.at(SerialOf(event));
            ++m_delivered;
        };
        handler.onAsync = [this, deliver = handler.onPostponed](IEvent089& event) {
            if (const uint32_t serial = SerialOf(event); IsPostponed(serial))
                Works(event.Postpone(false));
            else
                deliver(event);
        };
        Submit(client, handler);
        SubmitNonBlocking(client, handler);
    }

    /// Runs `work` while `count` threads make and release interceptors, and submit and remove filters.
    void WhileClientsComeAndGo(int count, const std::function<void()>& work) {
        std::atomic<bool> stop = false;
        std::vector<std::future<void>> comers;
        {
            const oxa::ScopeExit stopThem([&] { stop = true; });
            for (int i = 0; i < count; ++i) {
                Client& client = NewClient();
                client.interceptor.reset();
                comers.push_back(std::async(std::launch::async, [&, &handler = NewHandler()] {
                    do
                        ComeAndGo(*client.application, handler);
                    while (!stop);
                    client.application.reset();
                }));
            }
            work();
        }
        for (auto& comer : comers)
            comer.get();
    }

    void ComeAndGo(IApplication0811& application, ScriptedHandler& handler) {
        objptr_t<IInterceptor0811> interceptor;
        if (!Works(application.CreateInterceptor(interceptor.put())))
            return;
        for (const auto create : {&IInterceptor0811::CreateFilter, &IInterceptor0811::CreateNonBlockingFilter}) {
            objptr_t<IFilter> filter;
            if (Works((*interceptor.*create)(filter.put())) && Works(filter->SetFunctionId(&FileFunction)))
                Works(interceptor->SubmitFilter(filter.get(), &handler));
        }
        // Gives the filters the chance of an event.
        Sleep(1);
        Works(interceptor->RemoveAllFilters(&handler));
    }

    void RaiseFromManyThreads(uint32_t count, bool guarded) {
        std::atomic<uint32_t> next = 0;
        std::vector<std::future<void>> raisers(RaiserCount);
        for (auto& raiser : raisers) {
            raiser = std::async(std::launch::async, [&] {
                for (uint32_t serial = 0; (serial = next++) < count && !HasFailure();)
                    Raise(serial, guarded);
            });
        }
        for (auto& raiser : raisers)
            raiser.get();
    }

    void Raise(uint32_t serial, bool guarded) {
        constexpr uint32_t LongestBacklog = 1000;

        const sim::Event event = EventOf(serial);
        const uint32_t mark = events.Raise(event);
        m_marksOut += logger.Raise(event).size();
        EXPECT_EQ(events.Await(mark).Denies(), guarded && IsDenied(serial)) << serial;
        events.Forget(mark);
        if (guarded) {
            EXPECT_TRUE(WaitUntil([&] { return m_delivered + LongestBacklog > serial; }));
        }
    }

    /// A message whose size field is too small for an event, or claims a rest that the driver does not have.
    static sim::Bytes Damaged(uint32_t serial) {
        return serial % 2 == 0 ? sim::Words({0, 8, 0, 0}) : sim::Words({0, 5000, 0, 0});
    }

    struct Raised {
        uint32_t mark;
        enum { Whole, Damaged, Held } kind;
        uint32_t serial;
    };

    /// Queues the messages of a burst without waiting for their verdicts: a tenth of them damaged, a seventh long.
    std::vector<Raised> RaiseBurst() {
        std::vector<Raised> raised;
        for (uint32_t serial = 0; serial < BurstSize; ++serial) {
            if (serial % 10 == 3)
                raised.push_back({events.RaiseBytes(Damaged(serial)), Raised::Damaged, serial});
            else
                raised.push_back({events.Raise(EventOf(serial)), Raised::Whole, serial});
        }
        return raised;
    }

    /// The same while every loop thread is held in a handler, so that the whole burst waits at the port.
    std::vector<Raised> RaiseBurstWhileAllAreHeld() {
        m_held = 0;
        ResetEvent(m_release.Get());
        const oxa::ScopeExit release([&] { SetEvent(m_release.Get()); });
        std::vector<Raised> holders;
        for (uint32_t i = 0; i < LoopThreads; ++i)
            holders.push_back({events.Raise(FileEvent().Word(HoldParameter, i).Name(0x0b, FileName)), Raised::Held, i});
        EXPECT_TRUE(WaitUntil([&] { return m_held == LoopThreads; }));

        std::vector<Raised> raised = RaiseBurst();
        const sim::Port& port = *driver.Use<sim::Clients>().ApplicationPort();
        EXPECT_EQ(port.WaitingReads(), 0u);
        EXPECT_GE(port.WaitingMessages(), BurstSize);
        raised.insert(raised.end(), holders.begin(), holders.end());
        return raised;
    }

    /// A damaged message gets the empty verdict.
    void ExpectOneVerdictEach(const std::vector<Raised>& raised, bool guarded) {
        const uint32_t strayReplies = events.StrayReplies();
        for (const Raised& message : raised) {
            const sim::Verdict verdict = events.Await(message.mark);
            if (message.kind == Raised::Damaged) {
                EXPECT_TRUE(verdict.Flags().empty()) << message.mark;
            } else if (guarded) {
                EXPECT_EQ(verdict.Denies(), message.kind == Raised::Whole && IsDenied(message.serial)) << message.mark;
            }
        }
        for (const Raised& message : raised)
            events.Forget(message.mark);
        EXPECT_EQ(events.StrayReplies(), strayReplies);
    }

    /// A mark comes back with the read that follows the next event.
    void AwaitMarks() {
        const sim::Bytes unmarked = FileEvent().EncodeLogged({sim::Applications::FirstAppId, 0}, 0);
        EXPECT_TRUE(WaitUntil([&] {
            logger.Post(unmarked);
            logger.AwaitDelivery();
            return logger.Acknowledged().size() >= m_marksOut;
        }));
    }

    void ExpectEachOnce() {
        EXPECT_TRUE(WaitUntil([&] { return m_delivered >= m_deliveries.size(); }));
        EXPECT_TRUE(std::ranges::all_of(m_deliveries, [](const auto& count) { return count == 1; }));
        EXPECT_EQ(events.Unanswered(), 0u);
        EXPECT_EQ(m_files.OpenHandles(), 0u);

        AwaitMarks();
        std::vector<uint64_t> marks = logger.Acknowledged();
        std::ranges::sort(marks);
        std::vector<uint64_t> expected(m_marksOut);
        std::iota(expected.begin(), expected.end(), sim::Logger::FirstMark);
        EXPECT_TRUE(marks == expected) << marks.size() << " marks for " << expected.size() << " records";
    }

    /// With events on their way. Returns when the library has noticed.
    void TakeTheDriverAway() {
        for (uint32_t serial = 0; serial < 50; ++serial) {
            events.Raise(EventOf(serial));
            logger.Raise(EventOf(serial));
        }
        host.tracer.Clear();
        m_driverGone = true;
        driver.RefuseConnections(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        for (sim::Port* port : driver.Ports())
            port->Disconnect();
        EXPECT_TRUE(WaitUntil([&] { return host.tracer.Has(300, "/sync_message_loop.cpp"); }));
    }

    sim::Files& m_files = driver.Use<sim::Files>();
    objptr_t<IFileFactory> m_fileFactory;
    std::vector<std::atomic<uint8_t>> m_deliveries;
    std::atomic<uint32_t> m_delivered = 0;
    std::atomic<uint32_t> m_marksOut = 0;
    std::atomic<bool> m_driverGone = false;
    std::atomic<uint32_t> m_held = 0;
    const oxa::KernelHandle m_release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// A long run outlasts the time limit of tools/test, so start it by itself:
//     ZORVPP_LOAD_EVENTS=1000000 tools/run-test build/bin/whole_tests.exe --gtest_filter="LoadTest.*"
uint32_t AskedEvents() {
    const char* const option = std::getenv("ZORVPP_LOAD_EVENTS");
    return std::max(option ? static_cast<uint32_t>(std::stoul(option)) : BriefRun, BriefRun);
}

// The driver comes back to the library that it left, as after an update of the product while the host runs on: the
// second life finds the DLL as the first has left it.
void LiveTwice(Threads threads) {
    const HMODULE kept = LoadLibraryW(L"zorvpp.dll");
    ASSERT_TRUE(kept);
    for (const uint32_t eventCount : {AskedEvents(), BriefRun / 4})
        Life(eventCount, threads).TestBody();
    FreeLibrary(kept);
    ASSERT_FALSE(GetModuleHandleW(L"zorvpp.dll")) << "the DLL has not unloaded";
}

TEST(LoadTest, EverythingAtOnceUntilTheDriverDisappearsOnThreadsThatTheHostKeeps) {
    LiveTwice(Threads::Kept);
}

TEST(LoadTest, EverythingAtOnceUntilTheDriverDisappearsOnAFreshThreadForEachTask) {
    LiveTwice(Threads::Fresh);
}

} // namespace
