#include "support/interception_test.h"

namespace {

using zorv::IEvent089;

class MessageDispatcherTest : public InterceptionTest {
protected:
    Client& client = NewClient();
    zorv::IInterceptor0811& interceptor = *client.interceptor;
};

TEST_F(MessageDispatcherTest, EventsFollowTheHandlerThatIsAttached) {
    ScriptedHandler& allows = NewHandler(Allow);
    ScriptedHandler& denies = NewHandler(Deny);
    const uint32_t filterId = Submit(client, allows).filterId;
    const auto flags = [&] { return events.Ask(FileEvent()).Flags().at(0); };

    EXPECT_EQ(flags(), 0x2u);
    EXPECT_OK(interceptor.AttachHandlerToFilter(filterId, &denies));
    EXPECT_OK(interceptor.AttachHandlerToFilter(filterId, &denies));
    EXPECT_EQ(flags(), 0x4u);
    EXPECT_OK(interceptor.DetachHandlerFromFilter(filterId));
    EXPECT_OK(interceptor.DetachHandlerFromFilter(filterId));
    EXPECT_CODE(interceptor.DetachHandlerFromFilter(filterId + 1), 0x8000004c);
    EXPECT_EQ(flags(), 0u);
    EXPECT_OK(interceptor.AttachHandlerToFilter(filterId, &allows));
    EXPECT_EQ(flags(), 0x2u);
    EXPECT_OK(interceptor.DetachHandler(&allows));
    EXPECT_EQ(flags(), 0u);

    EXPECT_OK(interceptor.RemoveFilter(filterId));
    EXPECT_TRUE(host.tracer.Has(700, "Filter hasn't handler. id = 0x"));
}

TEST_F(MessageDispatcherTest, FiltersKeepTheirHandlersWhileOthersComeAndGo) {
    // The two applications take turns, so the order of arrival is not that of the ids.
    Client* const clients[] = {&NewClient(), &client};
    std::vector<sim::Event::FilterRecord> filters;
    std::vector<ScriptedHandler*> handlers;
    for (uint32_t i = 0; i < 6; ++i) {
        handlers.push_back(&NewHandler(Allow));
        filters.push_back(Submit(*clients[i % 2], *handlers.back()));
    }
    for (const uint32_t i : {0, 3})
        EXPECT_OK(clients[i % 2]->interceptor->RemoveFilter(filters[i].filterId));

    for (uint32_t i = 0; i < filters.size(); ++i) {
        events.Ask(FileEvent().For(filters[i]));
        EXPECT_EQ(handlers[i]->syncCalls, i % 3 == 0 ? 0u : 1u) << i;
    }
}

TEST_F(MessageDispatcherTest, OnlyRemovingTheLastFilterWaitsForACallInProgress) {
    std::atomic<bool> inside = false;
    std::atomic<bool> waiting = false;
    const auto poll = SIM_REPLACE(library.Module(), Sleep, [&](auto original, DWORD milliseconds) {
        waiting = true;
        original(milliseconds);
    });
    ScriptedHandler& handler = NewHandler([&](IEvent089&) {
        inside = true;
        EXPECT_TRUE(WaitUntil([&] { return waiting.load(); }));
    });
    const auto first = Submit(client, handler);
    const auto second = Submit(client, handler);
    const uint32_t mark = events.Raise(FileEvent());
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));

    EXPECT_OK(interceptor.RemoveFilter(first.filterId));
    EXPECT_EQ(handler.syncCalls, 0u);
    EXPECT_OK(interceptor.RemoveFilter(second.filterId));
    EXPECT_EQ(handler.syncCalls, 1u);

    events.Await(mark);
    EXPECT_EQ(handler.syncCalls, 1u) << "the second filter's call is refused";
}

TEST_F(MessageDispatcherTest, AHandlerRefusedAFilterForWantOfMemoryHasItsLastRemovalWaitForItsCallInProgress) {
    // A refusal that kept a count of the handler's filters would let the removal of its real last filter return
    // while the handler is still being called.
    std::atomic<bool> inside = false;
    std::atomic<bool> waiting = false;
    ScriptedHandler& handler = NewHandler([&](IEvent089&) {
        inside = true;
        EXPECT_TRUE(WaitUntil([&] { return waiting.load(); }));
    });
    ScriptedHandler& placeholder = NewHandler();
    enum class Road { Submission, Attachment };
    for (const Road road : {Road::Submission, Road::Attachment}) {
        SCOPED_TRACE(road == Road::Submission ? "submitted with the filter" : "attached to the filter");
        std::vector<uint32_t> filters;
        uint32_t refused = 0;
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE("failing allocation " + std::to_string(nth));
            oxa::objptr_t<zorv::IFilter> filter;
            ASSERT_OK(interceptor.CreateFilter(filter.put()));
            if (road == Road::Attachment) {
                ASSERT_OK(interceptor.SubmitFilter(filter.get(), &placeholder));
                ASSERT_OK(filter->GetFilterId(&filters.emplace_back()));
            }
            heap.failure.ArmOnThisThread(nth);
            const oxa::ResultCode code = road == Road::Submission
                                             ? interceptor.SubmitFilter(filter.get(), &handler)
                                             : interceptor.AttachHandlerToFilter(filters.back(), &handler);
            const bool struck = heap.failure.HasStruck();
            heap.failure.Arm(0);
            if (oxa::Failed(code)) {
                EXPECT_TRUE(struck);
                ++refused;
            } else if (road == Road::Submission) {
                ASSERT_OK(filter->GetFilterId(&filters.emplace_back()));
            }
            if (!struck)
                break;
        }
        EXPECT_GT(refused, 0u);
        for (const uint32_t id : filters)
            EXPECT_OK(interceptor.RemoveFilter(id));
        EXPECT_EQ(handler.References(), 0u);

        inside = waiting = false;
        const uint32_t calls = handler.syncCalls;
        const auto poll = SIM_REPLACE(library.Module(), Sleep, [&](auto original, DWORD milliseconds) {
            waiting = true;
            original(milliseconds);
        });
        const auto last = Submit(client, handler);
        const uint32_t mark = events.Raise(FileEvent().For(last));
        ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
        EXPECT_OK(interceptor.RemoveFilter(last.filterId));
        EXPECT_EQ(handler.syncCalls, calls + 1) << "the last removal returned while its handler was being called";
        events.Await(mark);
    }
}

/// Calls the interceptor when its last reference goes, as a handler's destructor may.
class DetachingHandler : public ScriptedHandler {
public:
    explicit DetachingHandler(zorv::IInterceptor0811& interceptor) : m_interceptor(interceptor) {}

    uint32_t OXA_CALL Release() override {
        const uint32_t references = ScriptedHandler::Release();
        if (references == 0) {
            EXPECT_CODE(m_interceptor.DetachHandlerFromFilter(0), 0x8000004c);
            ++lastReleases;
        }
        return references;
    }

    uint32_t lastReleases = 0;

private:
    zorv::IInterceptor0811& m_interceptor;
};

TEST_F(MessageDispatcherTest, AHandlerIsReleasedWithNoLockHeld) {
    DetachingHandler handler(interceptor);

    EXPECT_OK(interceptor.DetachHandlerFromFilter(Submit(client, handler).filterId));
    EXPECT_OK(interceptor.AttachHandlerToFilter(Submit(client, handler).filterId, &NewHandler()));
    EXPECT_OK(interceptor.RemoveFilter(Submit(client, handler).filterId));
    Submit(client, handler);
    EXPECT_OK(interceptor.DetachHandler(&handler));
    EXPECT_EQ(handler.lastReleases, 4u);
}

} // namespace
