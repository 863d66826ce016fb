#include "refuse_heap.h"

#include "support/interception_test.h"

#include <zorv/file_interceptor.h>

namespace {

using namespace zorv;
using oxa::objptr_t;
using sim::Bytes;
using sim::Words;

/// Denies and postpones, and notes each call as its slot and filter id.
class Handler085 : public sim::ScopedObject<IEventHandler085> {
public:
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;

    ResultCode OXA_CALL OnSyncEvent(IEvent085* event, uint32_t filterId) override {
        EXPECT_OK(deny ? event->Reply(BasicVerdict::Deny) : event->Postpone(false));
        return Note(3, filterId);
    }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent085*, uint32_t filterId) override { return Note(4, filterId); }
    ResultCode OXA_CALL OnAsyncEvent(IEvent085*, uint32_t filterId) override { return Note(5, filterId); }
    ResultCode OXA_CALL OnDataLoss() override { return Note(6, 0); }

    /// Waits for that many calls, and forgets them.
    Calls Take(size_t count) {
        EXPECT_TRUE(WaitUntil([&] { return std::lock_guard(m_lock), m_calls.size() >= count; }));
        const std::lock_guard guard(m_lock);
        return std::exchange(m_calls, {});
    }

    std::atomic<bool> deny = true;

private:
    ResultCode Note(uint32_t slot, uint32_t filterId) {
        const std::lock_guard guard(m_lock);
        m_calls.emplace_back(slot, filterId);
        return 0;
    }

    std::mutex m_lock;
    Calls m_calls;
};

class FileInterceptorTest : public InterceptionTest {
protected:
    ~FileInterceptorTest() override {
        files.reset();
        host.locator.ReleaseSharedObjects();
    }

    std::vector<uint32_t> Majors() const {
        std::vector<uint32_t> majors;
        for (const auto& filter : applications.Filters())
            majors.push_back(filter.major);
        return majors;
    }

    Handler085 handler;
    objptr_t<IFileInterceptor> files = host.Create<IFileInterceptor>(class_id::FileInterceptor);
};

TEST_F(FileInterceptorTest, SetsUpItsFourExactFilters) {
    ASSERT_OK(files->Init(5000));
    ASSERT_OK(files->SetupFilters(0xf, &handler));

    const auto filter = [](uint32_t major, uint32_t minor, uint32_t type, uint32_t flags, uint32_t timeout,
                           uint32_t count, const Bytes& parameters) {
        return Wire(0x3f3, Words({88 + parameters.size(), 6, 0x101, 0, 3, major, minor, type, flags, timeout})
                               .Zeros(16)
                               .U32(88)
                               .U32(count)
                               .PadTo(88)
                               .Append(parameters));
    };
    const Bytes create = Words({0xa2, 2, 3, 8, 0x04021000, 0x100})
                             .Append(Words({0xa2, 0, 3, 8, 0x28000000, 0}))
                             .Append(Words({0xa2, 2, 9, 16, 0, 0x80, 0x20000000, 0x80}))
                             .Append(Words({0xa2, 2, 9, 16, 0, 0x200000, 0x20010000, 0x200000}));
    const Bytes cleanup = Words({0xa2, 0, 9, 16, 0x01000000, 0x400000, 0x03001020, 0x400200});
    EXPECT_EQ(driver.Requests(0x3ec), Requests{Wire(0x3ec, Words({32, 1, 3, 2, 50, 0, 0, 0}))});
    EXPECT_EQ(driver.Requests(0x3f3),
              (Requests{filter(0, 0, 1, 1, 5000, 4, create), filter(0x12, 0, 0, 0x48000000, 0, 1, cleanup),
                        filter(6, 10, 1, 0x48000000, 0, 0, {}), filter(0x0d, 1, 1, 0x48000000, 0, 0, {})}));
}

TEST_F(FileInterceptorTest, ItsEventsReachTheOldHandlersSlots) {
    ASSERT_OK(files->Init(5000));
    ASSERT_OK(files->SetupFilters(0x5, &handler));

    EXPECT_TRUE(events.Ask(sim::Event(3, 0)).Denies());
    EXPECT_EQ(handler.Take(1), (Handler085::Calls{{3, 0x201}}));
    handler.deny = false;
    EXPECT_FALSE(events.Ask(sim::Event(3, 0)).Denies());
    EXPECT_EQ(handler.Take(2), (Handler085::Calls{{3, 0x201}, {4, 0x201}}));
    logger.Raise(sim::Event(3, 0x12));
    EXPECT_EQ(handler.Take(1), (Handler085::Calls{{5, 0x202}}));
    logger.Interrupt(HRESULT(0x8007048c));
    EXPECT_EQ(handler.Take(3), Handler085::Calls(3, {6, 0}));
}

TEST_F(FileInterceptorTest, EachSetUpReplacesTheLastWithTheLatestTimeout) {
    ASSERT_OK(files->Init(5000));
    ASSERT_OK(files->SetupFilters(0xf, &handler));
    ASSERT_OK(files->Init(7000));
    ASSERT_OK(files->SetupFilters(0xf2, &handler));

    EXPECT_EQ(driver.Requests(0x3ec).size(), 1u);
    ASSERT_EQ(Majors(), (std::vector<uint32_t>{0, 0x0d}));
    EXPECT_EQ(applications.Filters()[0].timeout, 7000u);
    EXPECT_EQ(applications.Filters()[0].parameters.at(1).value, Words({0x20000000, 0}));
    EXPECT_OK(files->RemoveFilters());
    EXPECT_EQ(handler.References(), 0u);
    EXPECT_OK(files->ResetCache());
    EXPECT_EQ(driver.Requests(0x3fd), Requests{Wire(0x3fd, Words({0x101, 0}))});
}

TEST_F(FileInterceptorTest, RefusesWorkUntilInitHasSucceeded) {
    driver.Fail(0x3ec, E_ACCESSDENIED, 1);
    EXPECT_CODE(files->Init(5000), 0x80000045);
    EXPECT_CODE(files->SetupFilters(0xf, &handler), 0x8000006b);
    EXPECT_CODE(files->ResetCache(), 0x8000006b);
    EXPECT_OK(files->RemoveFilters());

    EXPECT_OK(files->Init(0));
    EXPECT_CODE(files->SetupFilters(0x1, &handler), 0x80000046);
    EXPECT_OK(files->SetupFilters(0, &handler));
    EXPECT_EQ(Majors(), std::vector<uint32_t>{0x0d});
}

TEST_F(FileInterceptorTest, APartialSetStaysAndEveryRemovalIsTried) {
    ASSERT_OK(files->Init(5000));
    driver.Fail(0x3f3, E_ACCESSDENIED, 1, 2);
    EXPECT_CODE(files->SetupFilters(0xf, &handler), 0x80000045);
    EXPECT_EQ(Majors(), (std::vector<uint32_t>{0, 0x12}));

    driver.Fail(0x3f4, E_FAIL, 1);
    EXPECT_CODE(files->SetupFilters(0xf, &handler), 0x8000004b);
    EXPECT_EQ(Majors(), std::vector<uint32_t>{0});
    EXPECT_TRUE(host.tracer.Has(300, "zorvpp\tCan't remove filter. Err: 8000004b"));
    EXPECT_TRUE(host.tracer.Has(300, "Can't remove old filters."));
    EXPECT_OK(files->RemoveFilters());
}

TEST_F(FileInterceptorTest, AFailedRemovalKeepsTheFiltersThatAreStillInTheDriver) {
    const struct {
        const char* failure;
        uint32_t code;
        std::function<std::optional<sim::ScopedImport>()> fail;
    } rows[] = {
        {"no memory for the list", 0x80000041, [&] { return std::optional(RefuseHeapToThisThread(library.Module())); }},
        {"the driver refuses the first", 0x80000045,
         [&] {
             driver.Fail(0x3f4, E_ACCESSDENIED, 1);
             return std::nullopt;
         }},
    };
    ASSERT_OK(files->Init(5000));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failure);
        const auto failRemoval = [&] {
            ASSERT_OK(files->SetupFilters(file_events::Create, &handler));
            const auto failure = row.fail();
            EXPECT_CODE(files->RemoveFilters(), row.code);
        };

        failRemoval();
        EXPECT_OK(files->RemoveFilters());
        EXPECT_TRUE(applications.Filters().empty());
        EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));

        failRemoval();
        ASSERT_OK(files->SetupFilters(file_events::Create, &handler));
        EXPECT_EQ(Majors(), (std::vector<uint32_t>{0, 0x0d})) << "the old set stays beside the new one";
        EXPECT_OK(files->RemoveFilters());
    }
}

TEST_F(FileInterceptorTest, AnOldHandlerIsKnownByItsOwnPointerBehindEveryAdapter) {
    objptr_t<IApplication085> application;
    objptr_t<IInterceptor085> interceptor;
    objptr_t<IFilter> filter;
    ASSERT_OK(host.Service<IApplicationFactory085>()->RegisterApplication(1, 2, 3, 4, application.put()));
    ASSERT_OK(application->CreateInterceptor(interceptor.put()));
    ASSERT_OK(interceptor->CreateFilter(filter.put()));
    EXPECT_OK(filter->SetFunctionId(&FileFunction));

    EXPECT_OK(interceptor->SubmitFilter(filter.get(), nullptr));
    EXPECT_FALSE(events.Ask(FileEvent()).Denies());
    EXPECT_OK(interceptor->SubmitFilter(filter.get(), &handler));
    EXPECT_OK(interceptor->AttachHandlerToFilter(0x201, &handler));
    EXPECT_EQ(handler.References(), 2u);

    EXPECT_OK(interceptor->DetachHandler(&handler));
    EXPECT_EQ(handler.References(), 0u);
    EXPECT_OK(interceptor->RemoveAllFilters(&handler));
    EXPECT_TRUE(applications.Filters().empty());
}

} // namespace
