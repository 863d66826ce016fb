// A removal that a handler makes inside its own call, of filters that may be its last: refused as a whole, changing
// nothing, or done as a whole, also when another thread removes the handler's other filters between the check and the
// driver's work. One table over the ways a client removes a set of filters.

#include "support/interception_test.h"

#include <zorv/file_interceptor.h>

#include <future>

namespace {

using namespace zorv;
using oxa::objptr_t;

/// Counts its calls, and runs `inside` in the first one that comes after it was set.
template <class Interface, class Event>
class CountingHandler : public sim::ScopedObject<Interface> {
public:
    ~CountingHandler() {
        std::ignore = WaitUntil([this] { return this->References() == 0; });
    }

    ResultCode OXA_CALL OnSyncEvent(Event*, uint32_t) override { return Called(); }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(Event*, uint32_t) override { return 0; }
    ResultCode OXA_CALL OnAsyncEvent(Event*, uint32_t) override { return Called(); }
    ResultCode OXA_CALL OnDataLoss() override { return 0; }

    std::function<ResultCode()> inside;
    std::atomic<ResultCode> answer = result::Unexpected;
    std::atomic<uint32_t> calls = 0;

private:
    ResultCode Called() {
        if (const auto removal = std::exchange(inside, {}))
            answer = removal();
        ++calls;
        return 0;
    }
};

class Handler089 : public CountingHandler<IEventHandler089, IEvent089> {
public:
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089*, uint32_t) override { return 0; }
};
using Handler085 = CountingHandler<IEventHandler085, IEvent085>;

enum class Way {
    RemoveAllFilters089,
    RemoveAllFilters085,
    FileInterceptor,         ///< `RemoveFilters`, of its own filters for a handler of generation 085
    DeletePersistentFilters, ///< of non-blocking filters, which alone can be persistent
};

struct Case {
    const char* name;
    Way way;

    friend void PrintTo(const Case& row, std::ostream* stream) { *stream << row.name; }
};

class RemovalInsideTheCall : public InterceptionTest, public testing::WithParamInterface<Case> {
protected:
    static constexpr FunctionID First = {3, 3, 0};
    static constexpr FunctionID Second = {3, 3, 1};
    static constexpr FunctionID Elsewhere = {3, 3, 2};

    ~RemovalInsideTheCall() override {
        m_files.reset();
        m_interceptors085.clear();
        m_interceptors089.clear();
        m_applications.clear();
    }

    bool Is085() const { return GetParam().way == Way::RemoveAllFilters085 || GetParam().way == Way::FileInterceptor; }

    /// The handler's two filters in application A, one of which `Trigger` raises an event for, and the removal.
    void SetUpRemoval() {
        switch (GetParam().way) {
        case Way::FileInterceptor:
            m_files = host.Create<IFileInterceptor>(class_id::FileInterceptor);
            ASSERT_OK(m_files->Init(5000));
            ASSERT_OK(m_files->SetupFilters(file_events::Create, &m_handler085));
            m_trigger = sim::Event(3, 0, 0);
            m_removal = [this] { return m_files->RemoveFilters(); };
            break;
        case Way::RemoveAllFilters085: {
            IInterceptor085& interceptor = New085();
            Submit(interceptor, First, false);
            Submit(interceptor, Second, false);
            m_removal = [this, &interceptor] { return interceptor.RemoveAllFilters(&m_handler085); };
            break;
        }
        case Way::RemoveAllFilters089:
        case Way::DeletePersistentFilters: {
            const bool persistent = GetParam().way == Way::DeletePersistentFilters;
            IInterceptor0811& interceptor = New089();
            Submit(interceptor, First, persistent);
            Submit(interceptor, Second, persistent);
            if (persistent)
                m_removal = [&interceptor] { return interceptor.DeletePersistentFilters(); };
            else
                m_removal = [this, &interceptor] { return interceptor.RemoveAllFilters(&m_handler089); };
            break;
        }
        }
        m_appA = applications.Filters().back().appId;
    }

    /// The same handler's filter in application B; returns how to remove it.
    std::function<ResultCode()> SetUpFilterElsewhere() {
        if (Is085()) {
            IInterceptor085& interceptor = New085();
            const uint32_t id = Submit(interceptor, Elsewhere, false);
            return [&interceptor, id] { return interceptor.RemoveFilter(id); };
        }
        IInterceptor0811& interceptor = New089();
        const uint32_t id = Submit(interceptor, Elsewhere, false);
        return [&interceptor, id] { return interceptor.RemoveFilter(id); };
    }

    /// Runs the removal inside the handler's call, and answers what it answered.
    ResultCode RemoveInsideTheCall() {
        if (Is085())
            m_handler085.inside = m_removal;
        else
            m_handler089.inside = m_removal;
        if (GetParam().way == Way::DeletePersistentFilters) {
            logger.Raise(m_trigger);
            logger.AwaitDelivery();
        } else {
            events.Ask(m_trigger);
        }
        return Is085() ? m_handler085.answer.load() : m_handler089.answer.load();
    }

    std::vector<std::pair<uint32_t, uint32_t>> FiltersOfA() const {
        std::vector<std::pair<uint32_t, uint32_t>> filters;
        for (const auto& filter : applications.Filters()) {
            if (filter.appId == m_appA)
                filters.emplace_back(filter.id, filter.flags);
        }
        return filters;
    }

    /// Raises an event for each of A's filters in the driver, and returns how many reached the handler.
    uint32_t CallsThroughEachFilterOfA() {
        const uint32_t before = Calls();
        for (const auto& filter : applications.Filters()) {
            if (filter.appId != m_appA)
                continue;
            sim::Event event(filter.hookId, filter.major, filter.minor);
            event.For({filter.appId, filter.id, filter.processingType});
            if (filter.IsBlocking()) {
                events.Ask(event);
            } else {
                logger.Raise(event);
                logger.AwaitDelivery();
            }
        }
        return Calls() - before;
    }

    /// Removes one filter of application A on its own.
    ResultCode RemoveOneOfA(uint32_t id) {
        return Is085() ? m_interceptors085.back()->RemoveFilter(id) : m_interceptors089.back()->RemoveFilter(id);
    }

    uint32_t Calls() const { return Is085() ? m_handler085.calls.load() : m_handler089.calls.load(); }
    uint32_t References() const { return Is085() ? m_handler085.References() : m_handler089.References(); }

    Handler089 m_handler089;
    Handler085 m_handler085;
    sim::Logger& logger = driver.Use<sim::Logger>();
    uint32_t m_appA = 0;
    std::function<ResultCode()> m_removal;

private:
    IInterceptor0811& New089() {
        objptr_t<IApplication0811> application;
        oxa::CheckResult(host.Service<IApplicationFactory0811>()->RegisterApplication(m_applications.size() + 1, 0, 0,
                                                                                      0, 0, application.put()));
        oxa::CheckResult(application->CreateInterceptor(m_interceptors089.emplace_back().put()));
        m_applications.push_back(application);
        return *m_interceptors089.back();
    }
    IInterceptor085& New085() {
        objptr_t<IApplication085> application;
        oxa::CheckResult(host.Service<IApplicationFactory085>()->RegisterApplication(m_applications.size() + 1, 0, 0, 0,
                                                                                     application.put()));
        oxa::CheckResult(application->CreateInterceptor(m_interceptors085.emplace_back().put()));
        m_applications.push_back(application);
        return *m_interceptors085.back();
    }
    template <class Interceptor>
    uint32_t Submit(Interceptor& interceptor, const FunctionID& function, bool persistent) {
        objptr_t<IFilter> filter;
        oxa::CheckResult(persistent ? interceptor.CreateNonBlockingFilter(filter.put())
                                    : interceptor.CreateFilter(filter.put()));
        oxa::CheckResult(filter->SetFunctionId(&function));
        oxa::CheckResult(filter->SetPersistent(persistent));
        if constexpr (std::is_same_v<Interceptor, IInterceptor085>)
            oxa::CheckResult(interceptor.SubmitFilter(filter.get(), &m_handler085));
        else
            oxa::CheckResult(interceptor.SubmitFilter(filter.get(), &m_handler089));
        uint32_t id = 0;
        oxa::CheckResult(filter->GetFilterId(&id));
        return id;
    }

    objptr_t<IFileInterceptor> m_files;
    std::list<objptr_t<IInterceptor0811>> m_interceptors089;
    std::list<objptr_t<IInterceptor085>> m_interceptors085;
    std::vector<objptr_t<oxa::IObject>> m_applications;
    sim::Event m_trigger{First.hookId, First.major, First.minor};
};

TEST_P(RemovalInsideTheCall, OfTheHandlersLastFiltersIsRefusedAndChangesNothing) {
    SetUpRemoval();
    const auto filters = FiltersOfA();
    const uint32_t references = References();

    EXPECT_CODE(RemoveInsideTheCall(), 0x8000006a);
    EXPECT_EQ(FiltersOfA(), filters);
    EXPECT_TRUE(WaitUntil([&] { return References() == references; }));
    EXPECT_EQ(CallsThroughEachFilterOfA(), filters.size());
}

TEST_P(RemovalInsideTheCall, WhoseOtherFilterGoesMeanwhileIsDoneWhole) {
    SetUpRemoval();
    const auto removeElsewhere = SetUpFilterElsewhere();
    // While the driver does the first removal, the handler's filter elsewhere goes on another thread.
    const uint32_t command = GetParam().way == Way::DeletePersistentFilters ? 0x402 : 0x3f4;
    std::atomic<bool> first = true;
    sim::Driver::Handler act;
    act = driver.On(command, [&](sim::Exchange& exchange) {
        if (exchange.U32(16) == m_appA && first.exchange(false))
            std::async(std::launch::async, [&] { EXPECT_OK(removeElsewhere()); }).get();
        return act(exchange);
    });

    EXPECT_OK(RemoveInsideTheCall());
    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_TRUE(WaitUntil([&] { return References() == 0; }));
}

/// The same removals from a client's thread, while another thread removes one of the filters on its own.
using RemovalMeanwhile = RemovalInsideTheCall;

TEST_P(RemovalMeanwhile, CountsAFilterThatAnotherThreadHasRemovedOrIsRemovingAsRemoved) {
    for (const bool done : {true, false}) {
        SCOPED_TRACE(done ? "has removed" : "is removing");
        SetUpRemoval();
        const uint32_t first = FiltersOfA().at(0).first;
        const uint32_t second = FiltersOfA().at(1).first;
        // While the driver deletes the first, another thread deletes the second in the driver, and returns from the
        // driver before or after the removal that this thread makes has ended.
        std::atomic<bool> deletedElsewhere = false;
        std::atomic<bool> removalReturned = false;
        std::future<ResultCode> elsewhere;
        sim::Driver::Handler act;
        act = driver.On(0x3f4, [&](sim::Exchange& exchange) {
            if (exchange.U32(20) == first) {
                elsewhere = std::async(std::launch::async, [&] { return RemoveOneOfA(second); });
                if (done) {
                    EXPECT_OK(elsewhere.get());
                }
                EXPECT_TRUE(WaitUntil([&] { return deletedElsewhere.load(); }));
            } else if (exchange.U32(20) == second && !deletedElsewhere) {
                const HRESULT hr = act(exchange);
                deletedElsewhere = true;
                if (!done) {
                    EXPECT_TRUE(WaitUntil([&] { return removalReturned.load(); }));
                }
                return hr;
            }
            return act(exchange);
        });

        EXPECT_OK(m_removal());
        removalReturned = true;
        if (!done) {
            EXPECT_OK(elsewhere.get());
        }
        driver.On(0x3f4, act);
        EXPECT_TRUE(FiltersOfA().empty());
        EXPECT_TRUE(WaitUntil([&] { return References() == 0; }));
    }
}

TEST_P(RemovalMeanwhile, ReturnsTheDriversNotFoundForAFilterThatNobodyElseRemoves) {
    // Also once an earlier removal of the same filters, which the driver refused, is over.
    for (const bool refusedBefore : {false, true}) {
        SCOPED_TRACE(refusedBefore ? "after a refused removal" : "the first removal");
        SetUpRemoval();
        if (refusedBefore) {
            driver.Fail(0x3f4, E_ACCESSDENIED, 2);
            EXPECT_CODE(m_removal(), 0x80000045);
            EXPECT_EQ(FiltersOfA().size(), 2u);
        }
        driver.Fail(0x3f4, sim::NotFound, 1, 1);
        EXPECT_CODE(m_removal(), 0x8000004c);
        EXPECT_EQ(FiltersOfA().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RemovalMeanwhile,
                         testing::Values(Case{"RemoveAllFilters089", Way::RemoveAllFilters089},
                                         Case{"RemoveAllFilters085", Way::RemoveAllFilters085}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

const Case Cases[] = {
    {"RemoveAllFilters089", Way::RemoveAllFilters089},
    {"RemoveAllFilters085", Way::RemoveAllFilters085},
    {"FileInterceptor", Way::FileInterceptor},
    {"DeletePersistentFilters", Way::DeletePersistentFilters},
};

INSTANTIATE_TEST_SUITE_P(Ways, RemovalInsideTheCall, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
