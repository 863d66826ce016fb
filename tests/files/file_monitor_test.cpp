#include "support/library_test.h"
#include "support/wait.h"

#include "sim/driver/change_database.h"

#include <oxa/rtl/property_access.h>
#include <zorv/bsod_assert.h>
#include <zorv/file_monitor.h>

#include <thread>

namespace {

using namespace zorv;
using sim::ChangeDatabase;
using sim::Words;
using Log = std::vector<std::string>;

class Subscriber : public sim::ScopedObject<ISubscriber> {
public:
    ResultCode OXA_CALL NotifyChanges(const ChangeRecord* records, uint32_t count) override {
        return Note(std::to_string(records[0].fileId) + ".." + std::to_string(records[count - 1].fileId));
    }
    ResultCode OXA_CALL NotifyReset() override { return Note("reset"); }
    ResultCode OXA_CALL NotifyOther() override { return Note("failed"); }

    Log TakeLog() {
        const std::lock_guard guard(m_lock);
        return std::exchange(m_log, {});
    }

    /// Runs inside each notification.
    std::function<void(const std::string&)> inside;

private:
    ResultCode Note(const std::string& entry) {
        {
            const std::lock_guard guard(m_lock);
            m_log.push_back(entry);
        }
        if (inside)
            inside(entry);
        return result::Ok;
    }

    std::mutex m_lock;
    Log m_log;
};

struct BsodCounter : sim::ScopedObject<IBsodAssert> {
    ResultCode OXA_CALL GenerateBsod() override { return ++calls; }
    int calls = 0;
};

class FileMonitorTest : public LibraryTest {
protected:
    FileMonitorTest() {
        host.Service<ISubscriberRegistry>()->Add(&subscriber);
        host.locator.Publish(IBsodAssert::Id, bsod);
        monitor = host.Create<IFileMonitor088>(class_id::FileMonitor088);
        driver.ClearRequests();
    }

    uint32_t State() const {
        ServiceState state = {};
        EXPECT_OK(monitor->GetState(state));
        return static_cast<uint32_t>(state);
    }
    ResultCode Start() { return monitor->Control(ServiceRequest{1}); }
    ResultCode Stop() { return monitor->Control(ServiceRequest{2}); }
    [[nodiscard]] bool Settles() const {
        return WaitUntil([&] { return database.IsIdle(); });
    }
    [[nodiscard]] bool ListenerEnds() const {
        return WaitUntil([&] { return host.threadManager.RunningThreads() == 0; });
    }

    ChangeDatabase& database = driver.Use<ChangeDatabase>();
    Subscriber subscriber;
    BsodCounter bsod;
    oxa::objptr_t<IFileMonitor088> monitor;
};

TEST_F(FileMonitorTest, SubscribersAndCommitsAgreeOverGoodEmptyAndObsoleteBatches) {
    database.Queue(ChangeDatabase::Batch(2, 0x1'00000001, 0x10));
    database.Queue({});
    database.Queue(ChangeDatabase::Batch(0));
    database.Queue(ChangeDatabase::Batch(3, 50, 0x24).SetU32(4, 5000));
    database.Queue(ChangeDatabase::Batch(1000, 1, 0x30));
    database.Queue({});
    ASSERT_OK(Start());
    ASSERT_TRUE(Settles());
    EXPECT_EQ(State(), 0x300031u);
    ASSERT_OK(Stop());

    EXPECT_EQ(subscriber.TakeLog(), (Log{"4294967297..4294967298", "reset", "1..1000"}));
    EXPECT_EQ(driver.Requests(0xac),
              (Requests{Wire(0xac, Words({2, 0x10, 0, 0})), Wire(0xac, Words({1000, 0x30, 0, 0}))}));
    EXPECT_EQ(driver.Requests(0xab), Requests{Wire(0xab, Words({0x24, 0, 0}))});
    EXPECT_EQ(driver.Requests(0xae), Requests{Wire(0xae, Words({ChangeDatabase::CommittedState, 0, 0}))});
    EXPECT_TRUE(host.tracer.Has(800, "changes i = 1 file id = 4294967298 revision = 1"));
    EXPECT_EQ(host.tracer.Count(300, "zorvpp"), 1u);
}

TEST_F(FileMonitorTest, ABadBatchOrAFailedReadEndsTheListenerUntilTheNextStart) {
    const std::tuple<sim::Bytes, HRESULT, const char*> cases[] = {
        {ChangeDatabase::Batch(1000).SetU32(4, 1001), S_OK, "0x8000005c"},
        {ChangeDatabase::Batch(2).SetU32(4, 3), S_OK, "0x8000005c"},
        {ChangeDatabase::Batch(1).SetU32(4, 0x10000001), S_OK, "0x8000005c"},
        {Words({0, 1}), S_OK, "0x8000005c"},
        {{}, E_ACCESSDENIED, "HRESULT = 0x80070005"},
    };
    for (const auto& [reply, hr, trace] : cases) {
        host.tracer.Clear();
        database.Queue(ChangeDatabase::Batch(1, 7));
        database.Queue(reply, hr);
        ASSERT_OK(Start());
        ASSERT_TRUE(ListenerEnds());

        EXPECT_EQ(State(), 0x4000f0u);
        EXPECT_EQ(subscriber.TakeLog(), (Log{"7..7", "failed"}));
        EXPECT_TRUE(host.tracer.Has(300, trace)) << trace;
    }
    EXPECT_EQ(database.Commits(), std::vector<uint32_t>(std::size(cases), 1));
}

TEST_F(FileMonitorTest, AStartDoesNotHideAListenerThatHasFailedAlready) {
    struct SlowProvider : sim::ScopedObject<oxa::IThreadManager, oxa::IThreadProvider> {
        ResultCode OXA_CALL CreateThreadProvider(uint32_t, uint32_t, IThreadProvider** provider) override {
            AddRef();
            *provider = this;
            return result::Ok;
        }
        ResultCode OXA_CALL AcquireThread(oxa::IRunnable* runnable) override {
            std::thread([=] { runnable->Run(); }).join();
            return result::Ok;
        }
    } threads;
    host.locator.Publish(oxa::IThreadManager::Id, *threads.Identity());
    database.Queue({}, E_FAIL);

    EXPECT_OK(Start());
    EXPECT_EQ(State(), 0x4000f0u);

    // This provider cannot be waited for, which does not keep the monitor from stopping.
    EXPECT_OK(Stop());
    EXPECT_EQ(State(), 0x94u);
    EXPECT_TRUE(host.tracer.Has(300, "0x80000001"));
}

TEST_F(FileMonitorTest, AFailedCommitIsTracedAndAThrowingSubscriberIsNotCommitted) {
    subscriber.inside = [](const std::string& entry) {
        if (entry != "1..1")
            throw std::runtime_error("subscriber");
    };
    driver.Fail(0xac, E_ABORT, 1);
    database.Queue(ChangeDatabase::Batch(1));
    database.Queue(ChangeDatabase::Batch(2));
    ASSERT_OK(Start());
    ASSERT_TRUE(ListenerEnds());

    EXPECT_EQ(subscriber.TakeLog(), (Log{"1..1", "1..2", "failed"}));
    EXPECT_EQ(driver.Requests(0xac).size(), 1u);
    EXPECT_TRUE(host.tracer.Has(300, "QRT_Ostrel3_CommitRead failed. HRESULT = 80004004"));
}

TEST_F(FileMonitorTest, RepeatedAndUnknownRequestsSendNothingAndTheLastReleaseStops) {
    EXPECT_EQ(State(), 0u);
    EXPECT_OK(monitor->Control(ServiceRequest{3}));
    EXPECT_OK(Stop());
    EXPECT_EQ(State(), 0x94u);
    EXPECT_EQ(driver.Requests(), Requests{});

    EXPECT_OK(Start());
    EXPECT_CODE(Start(), 1);
    EXPECT_OK(monitor->Control(ServiceRequest{4}));
    EXPECT_OK(Stop());
    EXPECT_EQ(driver.Requests(0x44e).size(), 1u);
    EXPECT_EQ(driver.Requests(0xae).size(), 1u);

    EXPECT_OK(Start());
    EXPECT_EQ(sim::U32At(driver.Requests(0x44e).at(1), 44), ChangeDatabase::ClosedState);
    ASSERT_TRUE(Settles());
    monitor.reset();
    EXPECT_FALSE(database.IsOpen());
    EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
    EXPECT_EQ(subscriber.TakeLog(), Log{});
}

TEST_F(FileMonitorTest, StopAndRestartWorkWhileASubscriberAsksForTheState) {
    std::atomic<int> entered = 0;
    subscriber.inside = [&](const std::string&) {
        EXPECT_CODE(Stop(), 0x8000006a);
        EXPECT_CODE(Start(), 1);
        ++entered;
        EXPECT_TRUE(WaitUntil([&] { return State() == 0x300084; }));
        EXPECT_CODE(Start(), 0x8000006a);
    };

    for (int round = 1; round <= 3; ++round) {
        database.Queue(ChangeDatabase::Batch(1));
        ASSERT_OK(Start());
        ASSERT_TRUE(WaitUntil([&] { return entered == round; }));
        ASSERT_OK(Stop());
        EXPECT_EQ(State(), 0x94u);
        EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
    }
}

TEST_F(FileMonitorTest, AFailedStartAnswersZeroAndShowsInTheState) {
    driver.Fail(0x44e, E_FAIL, 1);
    EXPECT_OK(Start());
    EXPECT_EQ(State(), 0x4000f0u);
    EXPECT_EQ(bsod.calls, 1);
    EXPECT_TRUE(host.tracer.Has(300, "QRT_Ostrel3_InitializeDiagEx failed. OstrelInitCount = 1 userBufferState = 0"));

    const uint32_t failures = FailEachInTurn(host.threadManager.failure, [&] {
        EXPECT_OK(Start());
        EXPECT_EQ(State(), host.threadManager.failure.HasStruck() ? 0x4000f0u : 0x300031u);
    });
    EXPECT_EQ(failures, 2u);
    EXPECT_EQ(bsod.calls, 1);
}

TEST_F(FileMonitorTest, ItNeedsAClientOfItsOwnAndTheSubscriberList) {
    oxa::objptr_t<IFileMonitor088> second;
    driver.RefuseConnections(E_ACCESSDENIED);
    EXPECT_CODE(host.Create(class_id::FileMonitor088, second), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(300, "QRT_ClientRegister failed. OstrelInitCount = "));
    EXPECT_EQ(bsod.calls, 1);

    driver.RefuseConnections(S_OK);
    ASSERT_OK(host.Create(class_id::FileMonitor088, second));
    EXPECT_EQ(driver.OpenPorts(), 2u);

    host.locator.Withdraw(ISubscriber::Id);
    EXPECT_CODE(host.Create(class_id::FileMonitor088, second), 0x8000004c);
}

TEST_F(FileMonitorTest, AQueryByPathSendsTheWholeNtPathAndAnswersByTheFlags) {
    const std::tuple<std::wstring, uint32_t, uint32_t> cases[] = {
        {L"C:\\a", 0x800, 0},
        {L"C:\\" + std::wstring(253, L'b'), 0, 1},
        {L"C:\\" + std::wstring(200, L'c') + L'\\' + std::wstring(200, L'd'), 0x2800, 0x80000042},
    };
    for (const auto& [path, flags, code] : cases) {
        FileChangeInfo info;
        driver.Answer(0xb3, Words({flags, 1, 2, 3, 4, 0, 0}));
        EXPECT_CODE(monitor->GetFileChangeInfo(path.c_str(), info), code);
        EXPECT_EQ(driver.Requests().back(), Wire(0xb3, sim::Bytes(28).Text(L"\\??\\" + path)));
        EXPECT_EQ(info, (FileChangeInfo{{1, {2, 3}}, 4}));
    }

    FileChangeInfo info;
    driver.Fail(0xb3, sim::NotFound);
    EXPECT_CODE(monitor->GetFileChangeInfo(L"C:\\a", info), 0x8000004c);
    EXPECT_CODE(monitor->GetFileChangeInfo(L"\\Device\\X\\a", info), 0x80010109);
    EXPECT_CODE(monitor->GetFileChangeInfoByPath(nullptr, info), 0x80000046);
}

/// A file of the host's. The monitor uses none of its stream operations.
struct HostFile : sim::ScopedObject<oxa::IPropertyAccess, IFileChangeInfoProvider> {
    ResultCode OXA_CALL QueryInterface(oxa::InterfaceId id, void** out) override {
        return id == hidden ? result::InterfaceNotSupported : ScopedObject::QueryInterface(id, out);
    }
    ResultCode OXA_CALL GetProperty(uint32_t id, oxa::VariantValue* value) override {
        if (!properties.contains(id))
            return result::PropertyNotFound;
        value->Set(oxa::VariantTypeCode{type}, properties[id]);
        return result::Ok;
    }
    ResultCode OXA_CALL GetFileChangeInfo(FileChangeInfo& info) override {
        info.driverWord = 3;
        return result::False;
    }

    std::map<uint32_t, uint64_t> properties;
    uint32_t type = 6;
    oxa::InterfaceId hidden = 0;
};

TEST_F(FileMonitorTest, AQueryByFileTakesTheFirstRouteThatTheFileOffers) {
    constexpr uint32_t Native = 0x30c02001;
    constexpr uint32_t Pseudo = 0x30c02017;
    driver.Answer(0xb2, Words({0, 0x800, 0, 0, 0, 1, 0, 0}));
    driver.Answer(0xd6, Words({0, 0, 0x800, 0, 0, 0, 2, 0, 0}));
    HostFile file;
    FileChangeInfo info;
    const auto query = [&] { return monitor->GetFileChangeInfo(reinterpret_cast<oxa::IIO*>(file.Identity()), info); };

    file.properties = {{Native, 0x44}, {Pseudo, 0x7'00000000}};
    EXPECT_OK(query());
    EXPECT_EQ(info.driverWord, 1u);

    file.properties[Native] = 0xffffffff;
    EXPECT_OK(query());
    EXPECT_EQ(info.driverWord, 2u);

    file.properties = {{Pseudo, 0}};
    EXPECT_CODE(query(), 1);
    EXPECT_EQ(info.driverWord, 3u);

    file.type = 7;
    EXPECT_CODE(query(), 0x80000072);
    file.hidden = oxa::IPropertyAccess::Id;
    EXPECT_CODE(query(), 1);
    file.properties.clear();
    file.hidden = IFileChangeInfoProvider::Id;
    EXPECT_CODE(query(), 0x80000001);
    EXPECT_EQ(driver.Requests(), (Requests{Wire(0xb2, Words({0x44}).Zeros(28)), Wire(0xd6, Words({0, 7}).Zeros(28))}));
}

} // namespace
