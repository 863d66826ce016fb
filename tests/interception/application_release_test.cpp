// An application released while another thread's release of the last interceptor tears the back end down: once its
// release has returned, no call starts for its handlers, and the teardown waits for the release to end.

#include "support/interception_test.h"

#include "sim/windows/import_replacement.h"

#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace zorv;

/// A handler whose last release waits until the test lets it end.
class SlowlyReleasedHandler : public ScriptedHandler {
public:
    uint32_t OXA_CALL Release() override {
        const uint32_t references = ScriptedHandler::Release();
        if (references == 0) {
            releasing = true;
            EXPECT_TRUE(WaitUntil([&] { return ending.load(); }));
        }
        return references;
    }

    std::atomic<bool> releasing = false;
    std::atomic<bool> ending = false;
};

/// The marks of the events that a handler was called for, which the driver gave them before it sent them.
class Marks {
public:
    void Add(const IEvent089& event) {
        const std::optional<sim::Bytes> id = ParamOf(event, 0x309);
        ASSERT_TRUE(id && id->size() == 8);
        uint64_t value = 0;
        std::memcpy(&value, id->data(), sizeof value);
        const std::lock_guard guard(m_lock);
        m_marks.push_back(static_cast<uint32_t>(value - sim::Event::FirstEventId));
    }
    /// Calls for events that the driver sent at `first` or later.
    size_t From(uint32_t first) const {
        const std::lock_guard guard(m_lock);
        return std::ranges::count_if(m_marks, [&](uint32_t mark) { return mark >= first; });
    }

private:
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_marks;
};

class TeardownTest : public InterceptionTest {
protected:
    /// `waits` becomes true once the thread that `thread` names sleeps between looks: the library waits so.
    sim::ScopedImport NoteWhenItWaits(std::atomic<DWORD>& thread, std::atomic<bool>& waits) {
        return SIM_REPLACE(library.Module(), Sleep, [&](auto sleep, DWORD ms) {
            if (GetCurrentThreadId() == thread)
                waits = true;
            sleep(ms);
        });
    }

    SlowlyReleasedHandler slowlyReleased;
};

class ApplicationReleaseTest : public TeardownTest, public testing::WithParamInterface<const char*> {};

const char* const Releases[] = {"by the host", "inside its handler's call"};

TEST_P(ApplicationReleaseTest, NoCallStartsForItsHandlersOnceItsReleaseHasReturned) {
    const bool insideCall = std::string_view(GetParam()) == "inside its handler's call";
    Client& a = NewClient();
    Client& b = NewClient();
    Marks marks;
    std::atomic<bool> inside = false;
    std::atomic<bool> proceed = false;
    std::atomic<bool> released = false;
    const sim::Event::FilterRecord filter = Submit(a, NewHandler([&](IEvent089& event) {
                                                       if (insideCall && !inside.exchange(true)) {
                                                           EXPECT_TRUE(WaitUntil([&] { return proceed.load(); }));
                                                           a.application.reset();
                                                           released = true;
                                                           return;
                                                       }
                                                       marks.Add(event);
                                                       Deny(event);
                                                   }));
    // B's postponed call keeps the teardown in the stop of the non-blocking loop, while the blocking loop still runs.
    ScriptedHandler& postponing = NewHandler();
    std::atomic<bool> postponedCall = false;
    std::atomic<bool> teardownGoesOn = false;
    postponing.onAsync = [](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
    postponing.onPostponed = [&](IEvent089&) {
        postponedCall = true;
        EXPECT_TRUE(WaitUntil([&] { return teardownGoesOn.load(); }));
    };
    logger.Raise(sim::Event(FileEvent()).For(SubmitNonBlocking(b, postponing)));
    ASSERT_TRUE(WaitUntil([&] { return postponedCall.load(); }));
    a.interceptor.reset();
    // A call of A's handler that began before the teardown.
    const uint32_t first = insideCall ? events.Raise(sim::Event(FileEvent()).For(filter)) : 0;
    ASSERT_TRUE(!insideCall || WaitUntil([&] { return inside.load(); }));

    std::jthread releaseOfB([&] { b.interceptor.reset(); });
    ASSERT_TRUE(WaitUntil([&] { return host.tracer.Has(600, "AsyncMessageLoop stopped"); }));
    if (insideCall) {
        proceed = true;
        EXPECT_FALSE(events.Await(first).Denies());
        ASSERT_TRUE(released);
    } else {
        a.application.reset();
    }
    uint32_t firstLate = 0;
    uint32_t denied = 0;
    for (int n = 0; n != 20; ++n) {
        const uint32_t mark = events.Raise(sim::Event(FileEvent()).For(filter));
        firstLate = firstLate ? firstLate : mark;
        denied += events.Await(mark).Denies();
    }
    EXPECT_EQ(denied, 0u) << "the released application's handler decided events";
    EXPECT_EQ(marks.From(firstLate), 0u) << "the application's handler was called after its release had returned";

    teardownGoesOn = true;
    releaseOfB.join();
    EXPECT_TRUE(WaitUntil([&] { return host.threadManager.RunningThreads() == 0; }));
}

TEST_F(TeardownTest, TheTeardownWaitsForAnApplicationsReleaseThatLetsGoOfItsHandlers) {
    Client& a = NewClient();
    Client& b = NewClient();
    Submit(a, slowlyReleased);
    Submit(b, NewHandler());
    a.interceptor.reset();
    std::jthread releaseOfA([&] { a.application.reset(); });
    ASSERT_TRUE(WaitUntil([&] { return slowlyReleased.releasing.load(); }));

    std::atomic<DWORD> teardownThread = 0;
    std::atomic<bool> teardownWaits = false;
    std::atomic<bool> teardownDone = false;
    const sim::ScopedImport watch = NoteWhenItWaits(teardownThread, teardownWaits);
    std::jthread releaseOfB([&] {
        teardownThread = GetCurrentThreadId();
        b.interceptor.reset();
        teardownDone = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return teardownWaits || teardownDone; }));
    EXPECT_FALSE(teardownDone) << "the back end was destroyed while an application's release was inside it";
    slowlyReleased.ending = true;
    releaseOfA.join();
    releaseOfB.join();
    EXPECT_TRUE(WaitUntil([&] { return host.threadManager.RunningThreads() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Releases, ApplicationReleaseTest, testing::ValuesIn(Releases), [](const auto& info) {
    std::string name = info.param;
    std::ranges::replace(name, ' ', '_');
    std::erase(name, '\'');
    return name;
});

} // namespace
