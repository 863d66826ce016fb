/*
 * Drives the interceptor library against a simulated driver and checks who may still be called,
 * what stays registered and which code comes back when threads meet at awkward moments. Most tests
 * freeze one side at a known point, inside a handler's script, inside a driver request wrapped
 * with driver.On, or in the library's imported Sleep, and let another thread act before going on.
 * Blocking events go in through events and end in a verdict; non-blocking ones go in through
 * logger. Outcomes are read from returned codes, from the handlers' call and reference counts, and
 * from the driver's own filter table. Scripts and wrappers capture locals by reference, so the
 * order in which a test releases, restores and waits matters.
 */
#include "refuse_heap.h"

#include "support/interception_test.h"

#include <future>

namespace {

using namespace zorv;
using oxa::objptr_t;
using sim::Words;

// HoldInside and Proceed work through two flags that nothing sets back, so a test can hold only
// one call with them. Meanwhile has its own pair of fields and can be used repeatedly, one call at
// a time.
class InterceptorTest : public InterceptionTest {
protected:
    /// Keeps the next call of `handler` running until `Proceed`, and then runs `then` in it.
    void HoldInside(ScriptedHandler& handler, std::function<void()> then = {}) {
        // Captures a copy of the callback, because HoldInside returns while the handler is still
        // running and the parameter is gone by then.
        handler.onSync = [this, then](IEvent089&) {
            m_inside = true;
            EXPECT_TRUE(WaitUntil([&] { return m_proceed.load(); }));
            // Runs after Proceed and still inside the call, so whatever the test started in
            // between is already under way for it.
            if (then)
                then();
        };
        // Raise does not wait for the verdict; waiting here would last as long as the handler,
        // which only the test's own thread can let go.
        events.Raise(FileEvent());
        ASSERT_TRUE(WaitUntil([&] { return m_inside.load(); }));
    }

    // May be called again without effect. Tests do so at their end, to free the handler even if
    // the library never slept.
    void Proceed() { m_proceed = true; }

    /// The library waits by sleeping between its looks.
    sim::ScopedImport ProceedOnceThisThreadWaits() {
        // The init-capture takes the id of the thread that calls this function, so only that
        // thread's sleep lets the handler go. The replacement lasts as long as the returned
        // object, which the caller therefore has to keep.
        return SIM_REPLACE(library.Module(), Sleep, [this, waiter = GetCurrentThreadId()](auto sleep, DWORD ms) {
            if (GetCurrentThreadId() == waiter)
                Proceed();
            // Passes the sleep on, so that the library's waiting loop keeps its normal pace.
            sleep(ms);
        });
    }

    // Counts trace messages, so back ends that have ended still count: the first client of a test
    // makes it 1, and 2 means that a second back end was started.
    uint32_t BackendsMade() const { return host.tracer.Count(600, "Message dispatcher created"); }

    /// Runs `call` on another thread, and returns once it has returned or waits for a lock of the library's.
    std::future<ResultCode> Meanwhile(std::function<ResultCode()> call) {
        // Installed at the first use and kept until the fixture goes. It watches the one thread in
        // m_other, so two watched calls must not overlap.
        if (!m_watch) {
            m_watch =
                SIM_REPLACE(library.Module(), WaitForSingleObject, [this](auto original, HANDLE object, DWORD ms) {
                    // Only an endless wait counts as waiting for a lock; waits with a time limit
                    // pass unnoticed.
                    if (ms == INFINITE && GetCurrentThreadId() == m_other)
                        m_otherWaits = true;
                    return original(object, ms);
                });
        }
        // Cleared before the thread starts, or the wait of an earlier call would make this one
        // look blocked at once.
        m_otherWaits = false;
        // The caller must keep the future. One from std::async joins in its destructor, and inside
        // a held driver request that would wait for a call which may itself need the request to
        // end.
        std::future<ResultCode> done = std::async(std::launch::async, [this, call = std::move(call)] {
            m_other = GetCurrentThreadId();
            const ResultCode code = call();
            // Waits that the thread does after the call must not be taken for the library's.
            m_other = 0;
            return code;
        });
        // Either outcome will do, so tests need not know whether the library locks at this point.
        // The zero timeout only looks at the state and leaves the result for the caller.
        EXPECT_TRUE(WaitUntil(
            [&] { return m_otherWaits || done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return done;
    }

    /// A non-blocking filter, which alone can be persistent.
    objptr_t<IFilter> PersistentFilter(Client& client, const FunctionID& function = FileFunction) {
        objptr_t<IFilter> filter;
        EXPECT_OK(client.interceptor->CreateNonBlockingFilter(filter.put()));
        EXPECT_OK(filter->SetPersistent(true));
        EXPECT_OK(filter->SetFunctionId(&function));
        return filter;
    }

    /// Submits a persistent filter, and returns its id.
    uint32_t SubmitPersistent(Client& client, ScriptedHandler& handler, const FunctionID& function = FileFunction) {
        const objptr_t<IFilter> filter = PersistentFilter(client, function);
        EXPECT_OK(client.interceptor->SubmitFilter(filter.get(), &handler));
        uint32_t id = 0;
        // The id is known only after the submission, since it comes with the driver's reply. The
        // filter object is dropped on return, and the id alone then stands for the filter.
        EXPECT_OK(filter->GetFilterId(&id));
        return id;
    }

private:
    // Written on the handler's thread and polled on the test's, hence atomic.
    std::atomic<bool> m_inside = false;
    std::atomic<bool> m_proceed = false;
    // Zero while no call is watched; no running thread has that id.
    std::atomic<DWORD> m_other = 0;
    std::atomic<bool> m_otherWaits = false;
    // Declared last and so destroyed first: the import is restored before the fields that its
    // replacement uses are gone.
    std::optional<sim::ScopedImport> m_watch;
};

// Four threads make and drop an interceptor five times each, with no other one alive, so that the
// last release and the next creation keep meeting. More than 16 running threads is taken as the
// sign of two back ends at once.
TEST_F(InterceptorTest, InterceptorsMadeAndReleasedOnManyThreadsNeverRunTwoBackEnds) {
    Client& client = NewClient();
    // This interceptor would otherwise keep one back end alive throughout, and nothing would ever
    // be torn down.
    client.interceptor.reset();

    // Leaving the scope joins the four threads, because the futures come from std::async.
    std::vector<std::future<void>> users;
    for (int i = 0; i < 4; ++i) {
        users.push_back(std::async(std::launch::async, [&] {
            for (int round = 0; round < 5; ++round) {
                objptr_t<IInterceptor0811> interceptor;
                ASSERT_OK(client.application->CreateInterceptor(interceptor.put()));
                EXPECT_LE(host.threadManager.RunningThreads(), 16u);
            }
        }));
    }
}

// The two callers differ in what they can afford. A client's thread can wait until the old back
// end has gone and then gets a new one. The handler's call is what the teardown is waiting for, so
// waiting there would never end and the request is refused instead.
TEST_F(InterceptorTest, DuringTheTeardownAClientWaitsAndAHandlerIsRefused) {
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler();
    Submit(client, handler);
    HoldInside(handler, [&] {
        objptr_t<IInterceptor0811> interceptor;
        EXPECT_CODE(client.application->CreateInterceptor(interceptor.put()), 0x8000006a);
    });

    // The last release has its own thread, which leaves the test's thread free to ask for the next
    // interceptor while the handler is still held.
    auto teardown = std::async(std::launch::async, [&] { client.interceptor.reset(); });
    // The request shows that the teardown has begun; asking earlier could still reach the old back
    // end.
    ASSERT_TRUE(WaitUntil([&] { return !driver.Requests(0x401).empty(); }));

    // The handler goes on only once the creation below has been seen waiting, so its own attempt
    // falls within the teardown.
    const auto letGo = ProceedOnceThisThreadWaits();
    objptr_t<IInterceptor0811> next;
    EXPECT_OK(client.application->CreateInterceptor(next.put()));
    // The count goes up when a script is over, so 1 here means that the creation returned after
    // the handler's call and not during it.
    EXPECT_EQ(handler.syncCalls, 1u);
    EXPECT_EQ(BackendsMade(), 2u);
    // Frees the handler if the creation never slept, so that the teardown's future can be joined.
    Proceed();
}

// Client code also runs when the teardown drops its last reference to a handler. At that point the
// back end is half gone, so a request for an interceptor must be refused and must not wait.
TEST_F(InterceptorTest, AHandlerThatTheTeardownDestroysCannotStartANewBackEnd) {
    struct Handler : ScriptedHandler {
        uint32_t OXA_CALL Release() override {
            // Looks at the count before the base class lowers it, so the callback runs while the
            // handler still holds its last reference.
            if (References() == 1)
                onLastRelease();
            return ScriptedHandler::Release();
        }
        std::function<void()> onLastRelease;
    } handler;
    Client& client = NewClient();
    ResultCode code = 0;
    handler.onLastRelease = [&] {
        objptr_t<IInterceptor0811> interceptor;
        code = client.application->CreateInterceptor(interceptor.put());
    };
    Submit(client, handler);

    client.interceptor.reset();
    // The variable starts at 0, which means success, so the check also fails if the last release
    // never came.
    EXPECT_CODE(code, 0x8000006a);
    // The end of the back end does not take the filter from the driver while the application
    // lives.
    EXPECT_EQ(applications.Filters().size(), 1u);
}

// The last references go inside a call on one of the back end's own threads, which cannot wait for
// itself to finish. The end has to come later and elsewhere, while the call still completes and
// its verdict still counts.
TEST_F(InterceptorTest, ALastReleaseOnALoopThreadEndsTheBackEndOnceTheHandlerHasReturned) {
    Client& client = NewClient();
    Submit(client, NewHandler([&](IEvent089& event) {
               client.interceptor.reset();
               client.application.reset();
               // Given after both releases, to show that the event still works when nothing else
               // of the client is left.
               Deny(event);
           }));
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
    // The application goes last, after the back end has stopped the driver's delivery and its threads.
    ASSERT_TRUE(WaitUntil([&] { return !driver.Requests(0x3eb).empty(); }));
    EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
    const std::vector<uint32_t> commands = driver.Commands();
    // Compares the first positions of the two requests. If 0x401 had never been sent, its search
    // would give the end of the list, which is not less than anything, and the check would fail.
    EXPECT_LT(std::ranges::find(commands, 0x401u), std::ranges::find(commands, 0x3ebu));

    // A client that comes afterwards gets a working back end of its own.
    Client& next = NewClient();
    EXPECT_EQ(BackendsMade(), 2u);
    Submit(next, NewHandler(Deny));
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
}

// With thread creation failing, the release inside the handler has nobody to hand the teardown to.
// It must keep trying until a thread starts, and meanwhile treat the handler as already released.
TEST_F(InterceptorTest, ALastReleaseOnALoopThreadWaitsForAThreadThatCanEndTheBackEndAndCallsTheHandlerNoMore) {
    Client& client = NewClient();
    std::atomic<uint32_t> starts = 0;
    std::optional<bool> laterDenied;
    std::atomic<bool> releasing = false;
    ScriptedHandler& released = NewHandler([&](IEvent089& event) {
        // exchange gives the old value, so only the first call releases. A wrongly made second
        // call would deny its event, and would show both in laterDenied and in syncCalls.
        if (releasing.exchange(true)) {
            Deny(event);
            return;
        }
        // Replaced only for the duration of the script, and before the release, whose thread
        // starts it is meant to catch.
        const auto twoRefused = SIM_REPLACE(library.Module(), _beginthreadex, [&](auto original, auto... args) {
            // Starts 1 and 2 fail and start 3 goes through to the real function, which is why the
            // count ends at exactly 3.
            if (++starts > 2)
                return original(args...);
            // While the release waits for a thread, the events of the handler's filter reach nobody.
            if (starts == 1)
                laterDenied = events.Ask(FileEvent()).Denies();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            // 0 is the value with which _beginthreadex reports a failure.
            return uintptr_t{0};
        });
        client.interceptor.reset();
        Deny(event);
    });
    Submit(client, released);
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
    EXPECT_EQ(starts, 3u);
    // An empty optional is not equal to false, so the check also fails if the event was never
    // asked about.
    EXPECT_EQ(laterDenied, false);
    EXPECT_EQ(released.syncCalls, 1u);
    // The application is still alive here, so the end of the back end shows in its threads and not
    // in an unregistration.
    ASSERT_TRUE(WaitUntil([&] { return host.threadManager.RunningThreads() == 0; }));

    ASSERT_OK(client.application->CreateInterceptor(client.interceptor.put()));
    EXPECT_EQ(BackendsMade(), 2u);
}

// After the handler's release the back end can end only once this call returns, so the same call
// cannot be made to wait for a new one. The client's thread may arrive before that end and waits
// for it.
TEST_F(InterceptorTest, AHandlerThatHasReleasedTheLastInterceptorIsRefusedANewOneThatAClientThreadWaitsFor) {
    Client& client = NewClient();
    // Starts as a failure other than the expected one, so a script that never ran cannot pass.
    std::atomic<ResultCode> code = result::Unexpected;
    Submit(client, NewHandler([&](IEvent089& event) {
               client.interceptor.reset();
               objptr_t<IInterceptor0811> interceptor;
               code = client.application->CreateInterceptor(interceptor.put());
               Deny(event);
           }));
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
    EXPECT_CODE(code, 0x8000006a);

    // Asked right after the verdict, without polling first: the creation itself has to see the old
    // back end out.
    ASSERT_OK(client.application->CreateInterceptor(client.interceptor.put()));
    EXPECT_EQ(BackendsMade(), 2u);
}

TEST_F(InterceptorTest, APostponeInsideACallWhoseHandlerTheReleaseHasLetGoIsRefused) {
    // On both roads: the handler releases the last interceptor and its application, and then postpones.
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        Client& client = NewClient();
        std::atomic<ResultCode> code = result::Unexpected;
        ScriptedHandler& handler = NewHandler();
        // Releases first and postpones second. The event is still usable by then, but its handler
        // is no longer registered, so a later call could not be delivered.
        const auto releaseAndPostpone = [&](IEvent089& event) {
            client.interceptor.reset();
            client.application.reset();
            code = event.Postpone(false);
        };
        if (blocking) {
            handler.onSync = releaseAndPostpone;
            Submit(client, handler);
            // The verdict does not matter here; asking only makes sure that the walk is over.
            events.Ask(FileEvent());
        } else {
            handler.onAsync = releaseAndPostpone;
            SubmitNonBlocking(client, handler);
            logger.Raise(FileEvent());
            // Nothing waits for a non-blocking event, so the end of the script is polled for
            // before its result is read.
            ASSERT_TRUE(WaitUntil([&] { return handler.asyncCalls == 1; }));
        }

        // Comes before the wait, because the library can be unloaded only when nothing of it is
        // held. Once it can, no call is still due and the counts are final.
        host.locator.ReleaseSharedObjects();
        EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
        EXPECT_CODE(code, 0x8000006a);
        // The counters are unsigned, so a sum of 0 means that neither kind of call came.
        EXPECT_EQ(handler.afterVerdictCalls + handler.postponedCalls, 0u);
    }
}

TEST_F(InterceptorTest, APostponeFromAClientsThreadOnAKeptEventWhoseApplicationHasGoneIsRefused) {
    // A's handler keeps the event; while B's handler holds the walk, the host releases A, and a client's thread then
    // postpones the kept event. No call after the verdict may reach A's handler, so the Postpone cannot succeed.
    Client& a = NewClient();
    Client& b = NewClient();
    objptr_t<IEvent089> kept;
    // Gives no verdict, so the walk goes on to B's handler.
    ScriptedHandler& keeps = NewHandler([&](IEvent089& event) { kept = &event; });
    std::atomic<bool> inside = false;
    std::atomic<bool> proceed = false;
    ScriptedHandler& holds = NewHandler([&](IEvent089& event) {
        inside = true;
        EXPECT_TRUE(WaitUntil([&] { return proceed.load(); }));
        Deny(event);
    });
    // A's filter is named first, so its call is over and the event kept by the time B's handler
    // holds the walk.
    const uint32_t mark = events.Raise(FileEvent().For(Submit(a, keeps)).For(Submit(b, holds)));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    // B's interceptor keeps the back end running; only A goes.
    a.interceptor.reset();
    a.application.reset();

    // The walk is still held, so the calls after the verdict lie ahead and a wrongly accepted
    // Postpone would have a real chance to reach A's handler.
    const ResultCode code = kept->Postpone(false);
    proceed = true;
    EXPECT_TRUE(events.Await(mark).Denies());
    // Read only once the verdict is there and the held walk has gone on.
    EXPECT_EQ(keeps.afterVerdictCalls, 0u) << "a call reached the handler of an application that has gone";
    EXPECT_CODE(code, 0x8000006a) << "a Postpone answered 0 whose call after the verdict never comes";
    kept.reset();
}

// Runs three scenes on both roads. A Postpone depends on whether the filter that brought the event
// still leads to its handler, and not on the asking thread: a thread in no call can be refused,
// and one in the ending call of another application can succeed.
TEST_F(InterceptorTest, APostponeIsJudgedByItsOwnEventsFilterAndHandlerWhateverTheAskingThreadIsIn) {
    // Pointers to members let one scene serve both roads: they name the script to set, the counter
    // of its calls and the counter of the calls that a Postpone brings.
    struct Road {
        const char* name;
        bool blocking;
        ScriptedHandler::Script ScriptedHandler::*call;
        const std::atomic<uint32_t> ScriptedHandler::*calls;
        const std::atomic<uint32_t> ScriptedHandler::*callsAfter; ///< the calls that a Postpone asks for
    };
    const Road roads[] = {
        {"blocking", true, &ScriptedHandler::onSync, &ScriptedHandler::syncCalls, &ScriptedHandler::afterVerdictCalls},
        {"non-blocking", false, &ScriptedHandler::onAsync, &ScriptedHandler::asyncCalls,
         &ScriptedHandler::postponedCalls},
    };
    enum class Scene { OwnFilterRemovedInItsCall, ApplicationReleasedByTheHost, AskedInAnotherApplicationsEndingCall };
    // Only the last scene expects success: the asking thread's application is on its way out, but
    // the event's own filter and handler are untouched.
    const struct {
        const char* name;
        Scene scene;
        uint32_t expected;
    } scenes[] = {
        {"its filter removed in its call, the handler keeping another", Scene::OwnFilterRemovedInItsCall, 0x8000006a},
        {"its application released by the host's thread, in no call", Scene::ApplicationReleasedByTheHost, 0x8000006a},
        {"asked in the call of a handler that has released its own application",
         Scene::AskedInAnotherApplicationsEndingCall, 0},
    };
    for (const Road& road : roads) {
        for (const auto& [name, scene, expected] : scenes) {
            SCOPED_TRACE(std::string(road.name) + ", " + name);
            const auto submit = [&](Client& client, ScriptedHandler& handler) {
                return road.blocking ? Submit(client, handler) : SubmitNonBlocking(client, handler);
            };
            // Never waits for the verdict, since the handlers stay in their calls until the test's
            // thread has acted.
            const auto raise = [&](const sim::Event& event) {
                if (road.blocking)
                    events.Raise(event);
                else
                    logger.Raise(event);
            };
            Client& a = NewClient();
            Client& b = NewClient(); // keeps the back end while A goes
            ScriptedHandler& own = NewHandler();
            ScriptedHandler& other = NewHandler();
            std::atomic<ResultCode> code = result::Unexpected;
            std::atomic<bool> inside = false;
            std::atomic<bool> asked = false;
            objptr_t<IEvent089> kept;
            // The event's handler keeps it and stays in its call until the Postpone has been asked.
            const auto keepUntilAsked = [&](IEvent089& event) {
                kept = &event;
                inside = true;
                EXPECT_TRUE(WaitUntil([&] { return asked.load(); }));
            };

            if (scene == Scene::OwnFilterRemovedInItsCall) {
                const sim::Event::FilterRecord first = submit(a, own);
                // The second filter keeps the handler registered. Asking only whether the handler
                // is still known would wrongly accept the Postpone.
                submit(a, own);
                // The member access binds tighter than .*, so this assigns the script that
                // road.call points to. Calling a member through such a pointer, as below, needs
                // parentheses.
                own.*road.call = [&](IEvent089& event) {
                    EXPECT_OK(a.interceptor->RemoveFilter(first.filterId));
                    code = event.Postpone(false);
                };
                // Names the first filter alone, so the second brings no call of its own.
                raise(FileEvent().For(first));
                ASSERT_TRUE(WaitUntil([&] { return (own.*road.calls).load() == 1; }));
            } else if (scene == Scene::ApplicationReleasedByTheHost) {
                own.*road.call = keepUntilAsked;
                raise(FileEvent().For(submit(a, own)));
                ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
                a.interceptor.reset();
                a.application.reset();
                // Asked on the test's thread, which is in no call at all, while the event's
                // handler is still in its own.
                code = kept->Postpone(false);
                // Lets the handler return; until then it stays in keepUntilAsked.
                asked = true;
            } else {
                // The other call runs at the same time on another thread: on the non-blocking road, only a postponed
                // one can.
                const auto releaseAndAsk = [&](IEvent089&) {
                    // The kept event exists only after the other handler has been called, so this
                    // call waits for that before it asks.
                    EXPECT_TRUE(WaitUntil([&] { return inside.load(); }));
                    b.interceptor.reset();
                    b.application.reset();
                    code = kept->Postpone(false);
                    asked = true;
                };
                if (road.blocking) {
                    other.onSync = releaseAndAsk;
                } else {
                    // This handler first postpones its own event; the release then happens in the
                    // postponed call, which can run beside the other handler's ordinary one.
                    other.onAsync = [](IEvent089& event) { EXPECT_OK(event.Postpone(false)); };
                    other.onPostponed = releaseAndAsk;
                }
                own.*road.call = keepUntilAsked;
                raise(FileEvent().For(submit(b, other)));
                raise(FileEvent().For(submit(a, own)));
                ASSERT_TRUE(WaitUntil([&] { return asked.load(); }));
            }

            // Waited for before the release below, which would drop a call that is still due.
            if (expected == 0) {
                EXPECT_TRUE(WaitUntil([&] { return (own.*road.callsAfter).load() == 1; })) << "no call came";
            }
            // Everything has run once the back end has gone.
            kept.reset();
            for (Client* client : {&a, &b}) {
                // Whichever application the scene has left is released here, so that both are gone
                // before the counts are compared.
                client->interceptor.reset();
                client->application.reset();
            }
            host.locator.ReleaseSharedObjects();
            ASSERT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
            EXPECT_CODE(code, expected);
            // Exactly one call after an accepted Postpone and none after a refused one; a second
            // call would fail too.
            EXPECT_EQ(own.*road.callsAfter, expected == 0 ? 1u : 0u);
        }
    }
}

TEST_F(InterceptorTest, NoCallAfterTheVerdictReachesAHandlerThroughAFilterThatHasBeenRemoved) {
    // The handler keeps another filter; another application's handler asks for the calls after the verdict.
    Client& a = NewClient();
    Client& b = NewClient();
    ScriptedHandler& removes = NewHandler();
    ScriptedHandler& postpones = NewHandler([](IEvent089& event) { EXPECT_OK(event.Postpone(false)); });
    const sim::Event::FilterRecord removed = Submit(a, removes);
    // Keeps the handler registered, so it cannot be ruled out merely for having no filter left.
    Submit(a, removes);
    // Removing the filter inside its own call leaves the running walk with a handler that it has
    // already called and must not call again.
    removes.onSync = [&](IEvent089&) { EXPECT_OK(a.interceptor->RemoveFilter(removed.filterId)); };
    // The removed filter is named first and B's handler postpones afterwards, so the calls after
    // the verdict are asked for when the removal is already done.
    events.Ask(FileEvent().For(removed).For(Submit(b, postpones)));

    ASSERT_TRUE(WaitUntil([&] { return postpones.afterVerdictCalls == 1; }));
    // The walk lets go of its handlers after the calls after the verdict.
    ASSERT_TRUE(WaitUntil([&] { return removes.References() == 1; }));
    EXPECT_EQ(removes.afterVerdictCalls, 0u);
}

// The later handler never saw the event, and the first no longer has the filter, so the accepted
// call is dropped and goes to neither of them.
TEST_F(InterceptorTest, ACallThatAPostponeAskedForReachesNoOtherHandlerThatTheFilterHasBeenGivenMeanwhile) {
    // The handler postpones its event and, still in its call, the host gives the filter another handler: on both roads
    // the postponed call is the postponing handler's, and it has let go of the filter.
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        Client& client = NewClient();
        ScriptedHandler& postpones = NewHandler();
        ScriptedHandler& later = NewHandler();
        const sim::Event::FilterRecord filter =
            blocking ? Submit(client, postpones) : SubmitNonBlocking(client, postpones);
        std::atomic<ResultCode> code = result::Unexpected;
        const ScriptedHandler::Script call = [&](IEvent089& event) {
            // Comes before the exchange of handlers, when the filter is still this handler's, and
            // so succeeds.
            code = event.Postpone(false);
            EXPECT_OK(client.interceptor->AttachHandlerToFilter(filter.filterId, &later));
        };
        if (blocking) {
            postpones.onSync = call;
            events.Ask(FileEvent().For(filter));
        } else {
            postpones.onAsync = call;
            logger.Raise(FileEvent().For(filter));
            logger.AwaitDelivery();
        }
        // The Postpone was right when it was asked, and the change that followed does not alter
        // its answer.
        EXPECT_OK(code);
        // Everything has run once the back end has gone.
        client.interceptor.reset();
        client.application.reset();
        host.locator.ReleaseSharedObjects();
        ASSERT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
        EXPECT_EQ(postpones.afterVerdictCalls + postpones.postponedCalls, 0u);
        EXPECT_EQ(later.afterVerdictCalls + later.postponedCalls, 0u) << "a call for an event it never had";
    }
}

TEST_F(InterceptorTest, AnApplicationsReleaseEndsTheCallsOfItsFiltersToAHandlerThatAnotherApplicationAlsoHas) {
    // The handler has two filters in A, which the event names, and one in B. In its first call it releases A.
    for (const bool dataLoss : {false, true}) {
        SCOPED_TRACE(dataLoss ? "data loss" : "blocking");
        Client& a = NewClient();
        Client& b = NewClient();
        std::atomic<bool> released = false;
        std::atomic<uint32_t> callsAfter = 0;
        ScriptedHandler& handler = NewHandler();
        // The first call releases A and returns; each later one is only counted. The count thus
        // holds just the calls that began after the release.
        const auto releaseA = [&] {
            if (released) {
                ++callsAfter;
                return;
            }
            a.interceptor.reset();
            a.application.reset();
            released = true;
        };
        // Without a verdict, so that the walk goes on to the second filter.
        handler.onSync = [&](IEvent089&) { releaseA(); };
        handler.onDataLoss = releaseA;
        if (dataLoss) {
            SubmitNonBlocking(a, handler);
            SubmitNonBlocking(a, handler);
            // Another function, so the blocking scene's event never matches B's filter, whereas a
            // data loss concerns every filter. That explains the two expected counts: of three
            // filters, the first call releases A, A's second is skipped and B's gives 1; the
            // blocking event names only A's two and gives 0.
            SubmitNonBlocking(b, handler, {3, 3, 9});
            logger.Interrupt(HRESULT(0x8007048c));
            logger.AwaitDelivery();
            // B's own filter is still the handler's.
            EXPECT_EQ(callsAfter, 1u) << "A's second filter called the handler after A's release";
        } else {
            // Submitted in separate statements to fix which filter comes first in the walk.
            const auto first = Submit(a, handler);
            const auto second = Submit(a, handler);
            Submit(b, handler, {3, 3, 9});
            events.Ask(FileEvent().For(first).For(second));
            EXPECT_EQ(callsAfter, 0u) << "A's second filter called the handler after A's release";
        }
        // Without this, a handler that was never called would pass the blocking case with its
        // count of 0.
        ASSERT_TRUE(released);
        b.interceptor.reset();
        b.application.reset();
    }
}

// The id is free as soon as the driver has answered, while the library is still unregistering the
// first application. Anything that the library then cleans up by that id alone would hit the
// filters of the next one.
TEST_F(InterceptorTest, AnApplicationThatTakesTheIdOfOneThatGoesKeepsItsFilters) {
    // The driver gives the id of an application that has gone to the next one registered with the same values.
    Client& keeper = NewClient();
    objptr_t<IApplication0811> first;
    const auto factory = host.Service<IApplicationFactory0811>();
    ASSERT_OK(factory->RegisterApplication(77, 0, 0, 0, 0, first.put()));
    uint32_t firstId = 0;
    ASSERT_OK(first->GetApplicationId(&firstId));

    Client next;
    ScriptedHandler& handler = NewHandler(Deny);
    sim::Event::FilterRecord filter;
    sim::Driver::Handler unregister;
    // On returns the handler that it replaces, and the wrapper calls that one. The variable is
    // captured by reference because it is assigned only after the lambda has been made.
    unregister = driver.On(0x3eb, [&](sim::Exchange& exchange) {
        const HRESULT hr = unregister(exchange);
        // Another thread registers the next application as soon as the driver has let the first go.
        if (exchange.U32(16) == firstId && !next.application) {
            // Finishes within the request, so the library must not hold a lock across it that
            // registering or submitting needs.
            std::async(std::launch::async, [&] {
                ASSERT_OK(factory->RegisterApplication(77, 0, 0, 0, 0, next.application.put()));
                ASSERT_OK(next.application->GetApplicationId(&next.appId));
                ASSERT_OK(next.application->CreateInterceptor(next.interceptor.put()));
                filter = Submit(next, handler);
            }).get();
        }
        return hr;
    });
    first.reset();
    // Makes sure of the premise: without the reused id the rest would prove nothing.
    ASSERT_EQ(next.appId, firstId);

    EXPECT_TRUE(events.Ask(FileEvent().For(filter)).Denies());
    EXPECT_EQ(handler.syncCalls, 1u);
    // Restored before next is released, because that release sends the same request and the
    // wrapper uses this test's locals.
    driver.On(0x3eb, unregister);
    next.interceptor.reset();
    next.application.reset();
    keeper.interceptor.reset();
}

// Application id, handler and function are all the same for both applications, so only the
// filter's id tells a leftover of the first from a filter of the second. The walk has to notice
// that its copied filter is gone.
TEST_F(InterceptorTest, AWalkCallsNoReleasedApplicationsFilterWhoseIdAndHandlerTheNextApplicationHasTaken) {
    // The driver gives the id of an application that has gone to the next one registered with the same values; the
    // host gives both the same handler. A walk that had copied the first one's filter goes on after its release.
    Client& keeper = NewClient();
    const auto factory = host.Service<IApplicationFactory0811>();
    Client first;
    ASSERT_OK(factory->RegisterApplication(77, 0, 0, 0, 0, first.application.put()));
    ASSERT_OK(first.application->GetApplicationId(&first.appId));
    ASSERT_OK(first.application->CreateInterceptor(first.interceptor.put()));
    std::atomic<uint32_t> callsForTheFirst = 0;
    std::atomic<uint32_t> firstFilterId = 0;
    ScriptedHandler& shared = NewHandler();
    shared.onSync = [&](IEvent089& event) {
        // lastFilterId tells for which filter the shared handler is being called.
        if (shared.lastFilterId == firstFilterId)
            ++callsForTheFirst;
        Deny(event);
    };
    const sim::Event::FilterRecord firstFilter = Submit(first, shared);
    firstFilterId = firstFilter.filterId;

    std::atomic<bool> inside = false;
    std::atomic<bool> proceed = false;
    // Holds the walk between the two filters and gives no verdict, so the walk has to go on to the
    // next one.
    const sim::Event::FilterRecord keeperFilter = Submit(keeper, NewHandler([&](IEvent089&) {
                                                             inside = true;
                                                             EXPECT_TRUE(WaitUntil([&] { return proceed.load(); }));
                                                         }));
    const uint32_t mark = events.Raise(sim::Event(FileEvent()).For(keeperFilter).For(firstFilter));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));

    // The walk has already taken in the event's filters, and this one has not been called yet.
    first.interceptor.reset();
    first.application.reset();
    Client next;
    ASSERT_OK(factory->RegisterApplication(77, 0, 0, 0, 0, next.application.put()));
    ASSERT_OK(next.application->GetApplicationId(&next.appId));
    ASSERT_EQ(next.appId, first.appId);
    ASSERT_OK(next.application->CreateInterceptor(next.interceptor.put()));
    const sim::Event::FilterRecord nextFilter = Submit(next, shared);
    // If the ids were equal, a stale call could not be told from a rightful one.
    ASSERT_NE(nextFilter.filterId, firstFilter.filterId);

    proceed = true;
    // The keeper gives no verdict and the first application's filter must be skipped, so nobody is
    // left to deny.
    EXPECT_FALSE(events.Await(mark).Denies()) << "the released application's filter decided the event";
    EXPECT_EQ(callsForTheFirst, 0u) << "the handler was called for the released application's filter";
    // The same handler does deny when it is called for the next application's filter, so the
    // earlier result was no accident of the script.
    EXPECT_TRUE(events.Ask(FileEvent().For(nextFilter)).Denies());
    next.interceptor.reset();
    next.application.reset();
    keeper.interceptor.reset();
}

// Once the driver has deleted the filters there is no way back, so the dispatcher has to forget
// its own records without needing any memory for it.
TEST_F(InterceptorTest, DeletingPersistentFiltersThatTheDriverHasDeletedSucceedsWithoutMemory) {
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler();
    for (int n = 0; n != 2; ++n) {
        objptr_t<IFilter> filter;
        ASSERT_OK(client.interceptor->CreateNonBlockingFilter(filter.put()));
        ASSERT_OK(filter->SetPersistent(true));
        ASSERT_OK(filter->SetFunctionId(&FileFunction));
        ASSERT_OK(client.interceptor->SubmitFilter(filter.get(), &handler));
    }
    // The heap has nothing for the calling thread once the driver has done its work.
    std::optional<sim::ScopedImport> noMemory;
    sim::Driver::Handler remove;
    remove = driver.On(0x402, [&](sim::Exchange& exchange) {
        const HRESULT hr = remove(exchange);
        // Begins after the driver's part, so only what the library does with the answer runs
        // without heap.
        noMemory.emplace(RefuseHeapToThisThread(library.Module()));
        return hr;
    });
    const ResultCode code = client.interceptor->DeletePersistentFilters();
    noMemory.reset();

    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_OK(code) << "the driver has deleted the filters";
    // Each filter held one reference to the handler, so 0 means that both records have gone.
    EXPECT_EQ(handler.References(), 0u) << "the dispatcher still holds filters that the driver no longer has";
}

// The outcome follows the order in which the driver acted: added before the deletion means
// deleted, added after it means kept. Driver and dispatcher must agree, so a kept filter still
// calls its handler and a deleted one lets go of it.
TEST_F(InterceptorTest, APersistentFilterSubmittedAroundADeletionOfItsApplicationsIsDeletedOrKeptWhole) {
    enum class When { Before, WhileTheDriverDeletes, WhileTheDriverAdds, After };
    const struct {
        const char* name;
        When when;
        bool kept;
    } rows[] = {
        {"before", When::Before, false},
        {"while the driver deletes", When::WhileTheDriverDeletes, true},
        {"while the driver adds it", When::WhileTheDriverAdds, false},
        {"after", When::After, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Client& client = NewClient();
        // Gives the deletion something to delete, even in the row where the second filter is
        // submitted only afterwards.
        ASSERT_OK(client.interceptor->SubmitFilter(PersistentFilter(client).get(), &NewHandler()));
        ScriptedHandler& handler = NewHandler();
        const objptr_t<IFilter> filter = PersistentFilter(client);
        const auto submit = [&] { return client.interceptor->SubmitFilter(filter.get(), &handler); };
        const auto remove = [&] { return client.interceptor->DeletePersistentFilters(); };
        // The other call comes on another thread once the driver has acted on this one's request.
        std::future<ResultCode> otherCall;
        sim::Driver::Handler act;
        // The two rows without overlap also wrap 0x3f3, but their wrapper merely passes the
        // request on.
        const uint32_t held = row.when == When::WhileTheDriverDeletes ? 0x402 : 0x3f3;
        act = driver.On(held, [&](sim::Exchange& exchange) {
            // The driver acts first and the other call starts second, which fixes the driver's
            // order while the library has not yet seen its answer.
            const HRESULT hr = act(exchange);
            if (row.when == When::WhileTheDriverDeletes)
                otherCall = Meanwhile(submit);
            else if (row.when == When::WhileTheDriverAdds)
                otherCall = Meanwhile(remove);
            return hr;
        });

        ResultCode submitted = result::Unexpected;
        switch (row.when) {
        case When::Before:
            submitted = submit();
            EXPECT_OK(remove());
            break;
        case When::WhileTheDriverDeletes:
            EXPECT_OK(remove());
            // Collected only after this thread's own call has returned, because the other may have
            // been waiting for a lock that it held.
            submitted = otherCall.get();
            break;
        case When::WhileTheDriverAdds:
            submitted = submit();
            EXPECT_OK(otherCall.get());
            break;
        case When::After:
            EXPECT_OK(remove());
            submitted = submit();
            break;
        }
        // The wrapper refers to this round's locals and must not survive into the next.
        driver.On(held, act);

        ASSERT_OK(submitted);
        uint32_t id = 0;
        ASSERT_OK(filter->GetFilterId(&id));
        const auto filters = applications.Filters();
        // Both ids are compared, since filters kept in earlier rounds belong to other clients and
        // are still in the table.
        const auto inDriver = std::ranges::find_if(
            filters, [&](const auto& each) { return each.appId == client.appId && each.id == id; });
        ASSERT_EQ(inDriver != filters.end(), row.kept);
        if (row.kept) {
            logger.Raise(FileEvent().For({client.appId, id, inDriver->processingType}));
            logger.AwaitDelivery();
            EXPECT_EQ(handler.asyncCalls, 1u) << "the filter stays in the driver, but its events reach nobody";
        } else {
            EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }))
                << "the driver has deleted the filter, but the dispatcher keeps it";
        }
    }
}

// Attaching a handler makes a filter known to the dispatcher that until then only the driver had.
// If a deletion starts in the middle, the new record must go too, or it would hold the handler for
// a filter that no longer exists.
TEST_F(InterceptorTest, APersistentFilterAdoptedWhileADeletionOfItsApplicationsBeginsGoesWithTheOthers) {
    Client& client = NewClient();
    ASSERT_OK(client.interceptor->SubmitFilter(PersistentFilter(client).get(), nullptr));
    const uint32_t id = applications.Filters().at(0).id;
    // A later back end knows the filter only from the driver.
    ASSERT_OK(client.application->CreateInterceptor(client.interceptor.put()));
    ASSERT_EQ(BackendsMade(), 2u);

    ScriptedHandler& adopting = NewHandler();
    std::future<ResultCode> deletion;
    sim::Driver::Handler act;
    act = driver.On(0x3f6, [&](sim::Exchange& exchange) {
        const HRESULT hr = act(exchange);
        // The driver has answered the attach request, but the library has not yet acted on the
        // answer when the deletion arrives.
        deletion = Meanwhile([&] { return client.interceptor->DeletePersistentFilters(); });
        return hr;
    });
    EXPECT_OK(client.interceptor->AttachHandlerToFilter(id, &adopting));
    EXPECT_OK(deletion.get());
    driver.On(0x3f6, act);

    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_TRUE(WaitUntil([&] { return adopting.References() == 0; }))
        << "the driver has deleted the filter, but the dispatcher keeps it";
}

// The removal finds the filter already deleted in the driver. The caller's aim is reached, so the
// driver's answer must not come out as an error.
TEST_F(InterceptorTest, RemovingAPersistentFilterThatADeletionOfItsApplicationsHasTakenSucceeds) {
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler();
    const objptr_t<IFilter> filter = PersistentFilter(client);
    ASSERT_OK(client.interceptor->SubmitFilter(filter.get(), &handler));
    uint32_t id = 0;
    ASSERT_OK(filter->GetFilterId(&id));
    std::future<ResultCode> removal;
    sim::Driver::Handler act;
    act = driver.On(0x402, [&](sim::Exchange& exchange) {
        const HRESULT hr = act(exchange);
        // Started after the driver has deleted the filter and before the deletion has marked its
        // own records.
        removal = Meanwhile([&] { return client.interceptor->RemoveFilter(id); });
        return hr;
    });

    EXPECT_OK(client.interceptor->DeletePersistentFilters());
    EXPECT_OK(removal.get()) << "the driver's \"not found\" for the filter that the deletion has taken";
    driver.On(0x402, act);
    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));
}

TEST_F(InterceptorTest, TwoRemovalsOfAFilterThatAnswerZeroBothReturnAfterItsHandlersLastCall) {
    // The handler's only filter goes twice at once, while a call of the handler runs: one removal takes it out of the
    // driver, and the other, which the driver answers "not found", counts it as removed. Each waits for the call.
    enum class Way { RemoveFilter, RemoveAllFilters };
    const struct {
        const char* name;
        Way way;
        bool otherFirst; ///< the other removal has the driver's work done before this one asks
    } rows[] = {
        {"RemoveFilter, the other first", Way::RemoveFilter, true},
        {"RemoveFilter, this one first", Way::RemoveFilter, false},
        {"RemoveAllFilters, the other first", Way::RemoveAllFilters, true},
        {"RemoveAllFilters, this one first", Way::RemoveAllFilters, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Client& client = NewClient();
        std::atomic<bool> proceed = false;
        ScriptedHandler& handler = NewHandler();
        handler.onSync = [&](IEvent089&) { EXPECT_TRUE(WaitUntil([&] { return proceed.load(); })); };
        const uint32_t id = Submit(client, handler).filterId;
        events.Raise(FileEvent());
        // One reference belongs to the filter and the second to the walk that is calling the
        // handler.
        ASSERT_TRUE(WaitUntil([&] { return handler.References() > 1; })) << "the call has begun";
        // The count goes up only when the script is over.
        const auto callEnded = [&] { return handler.syncCalls != 0; };

        // Each removal is over when it waits for the call or has returned; the call ends once both are over.
        std::atomic<DWORD> removers[2] = {GetCurrentThreadId(), 0};
        std::atomic<bool> over[2] = {false, false};
        const auto letTheCallEndOnceBothAreOver = [&] {
            if (over[0] && over[1])
                proceed = true;
        };
        // The library waits for a handler's call by sleeping, so a remover seen here has done its
        // driver work and is waiting.
        const auto sleeping = SIM_REPLACE(library.Module(), Sleep, [&](auto sleep, DWORD ms) {
            for (int i = 0; i < 2; ++i)
                over[i] = over[i] || removers[i] == GetCurrentThreadId();
            letTheCallEndOnceBothAreOver();
            sleep(ms);
        });
        std::optional<bool> endedBeforeOther;
        const auto removeElsewhere = [&] {
            removers[1] = GetCurrentThreadId();
            const ResultCode code = client.interceptor->RemoveFilter(id);
            // Read straight after the return, before anything here lets the call end. A removal
            // that returned too early therefore leaves false behind.
            endedBeforeOther = callEnded();
            // A remover that did not wait counts as over as well, so a wrong return fails the
            // checks and does not leave the test hanging.
            over[1] = true;
            letTheCallEndOnceBothAreOver();
            return code;
        };
        std::future<ResultCode> other;
        std::atomic<bool> first = true;
        sim::Driver::Handler act;
        act = driver.On(0x3f4, [&](sim::Exchange& exchange) {
            // Only the first request is held; the other removal's own request passes straight
            // through.
            if (!first.exchange(false))
                return act(exchange);
            // With otherFirst the driver's work is put off until the other removal has done its
            // own, so this one gets the answer for a missing filter. Otherwise this one takes the
            // filter and the other finds it missing.
            const HRESULT hr = row.otherFirst ? S_OK : act(exchange);
            other = std::async(std::launch::async, removeElsewhere);
            EXPECT_TRUE(WaitUntil([&] { return over[1].load(); }));
            return row.otherFirst ? act(exchange) : hr;
        });

        ResultCode code = result::Unexpected;
        if (row.way == Way::RemoveFilter)
            code = client.interceptor->RemoveFilter(id);
        else
            code = client.interceptor->RemoveAllFilters(&handler);
        // Read before proceed is set below, for the same reason as on the other thread.
        const bool endedBeforeThis = callEnded();
        over[0] = true;
        proceed = true;
        const ResultCode otherCode = other.get();
        driver.On(0x3f4, act);

        EXPECT_OK(code);
        EXPECT_OK(otherCode);
        EXPECT_TRUE(endedBeforeThis) << "this removal returned while the handler's call still ran";
        EXPECT_EQ(endedBeforeOther, true) << "the other removal returned while the handler's call still ran";
        EXPECT_TRUE(applications.Filters().empty());
        EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));
    }
}

// A deletion and a removal meet at one persistent filter whose handler is still in a call that
// came through another filter. Whichever of them takes the filter out of the table, both must wait
// for that call. The first filter holds the deletion up long enough for the removal to take the
// second.
TEST_F(InterceptorTest, ADeletionReturnsOnlyAfterTheCallOfAHandlerWhosePersistentFilterARemovalTookMeanwhile) {
    // Three different functions, so that each raised event reaches just one filter.
    constexpr FunctionID TakenFirst = {3, 3, 5};
    constexpr FunctionID TakenElsewhere = {3, 3, 6};
    constexpr FunctionID Blocking = {3, 3, 7};
    Client& client = NewClient();
    std::atomic<bool> proceedFirst = false;
    std::atomic<bool> proceedElsewhere = false;
    // The deletion takes the first filter and waits for its handler's call.
    ScriptedHandler& first = NewHandler();
    first.onAsync = [&](IEvent089&) { EXPECT_TRUE(WaitUntil([&] { return proceedFirst.load(); })); };
    SubmitPersistent(client, first, TakenFirst);
    // Meanwhile another thread removes the second, whose handler is in a call that came through a filter now gone.
    ScriptedHandler& elsewhere = NewHandler();
    elsewhere.onSync = [&](IEvent089&) { EXPECT_TRUE(WaitUntil([&] { return proceedElsewhere.load(); })); };
    const uint32_t id = SubmitPersistent(client, elsewhere, TakenElsewhere);
    const uint32_t blocking = Submit(client, elsewhere, Blocking).filterId;
    events.Raise(sim::Event(Blocking.hookId, Blocking.major, Blocking.minor));
    // Two filters hold one reference each, so a third belongs to the walk.
    ASSERT_TRUE(WaitUntil([&] { return elsewhere.References() > 2; })) << "the call has begun";
    // Returns although the call still runs, because the handler has another filter. Only the
    // removal of a handler's last filter waits for its calls.
    ASSERT_OK(client.interceptor->RemoveFilter(blocking));
    logger.Raise(sim::Event(TakenFirst.hookId, TakenFirst.major, TakenFirst.minor));
    ASSERT_TRUE(WaitUntil([&] { return first.References() > 1; })) << "the call has begun";

    const DWORD deleting = GetCurrentThreadId();
    std::atomic<DWORD> removing = 0;
    std::atomic<bool> deletionWaits = false;
    std::atomic<bool> removalWaits = false;
    const auto sleeping = SIM_REPLACE(library.Module(), Sleep, [&](auto sleep, DWORD ms) {
        deletionWaits = deletionWaits || GetCurrentThreadId() == deleting;
        removalWaits = removalWaits || GetCurrentThreadId() == removing;
        // The first handler is held until both threads sleep, so the removal has taken the second
        // filter while the deletion was still busy with the first.
        if (deletionWaits && removalWaits)
            proceedFirst = true;
        // The first handler is let go of only once the deletion's wait for it is over.
        if (GetCurrentThreadId() == deleting && first.References() == 0)
            proceedElsewhere = true;
        sleep(ms);
    });
    std::optional<bool> endedBeforeRemoval;
    std::future<ResultCode> removal;
    sim::Driver::Handler act;
    act = driver.On(0x402, [&](sim::Exchange& exchange) {
        const HRESULT hr = act(exchange);
        // The removal waits for the deletion to mark what the driver has deleted.
        removal = Meanwhile([&] {
            removing = GetCurrentThreadId();
            const ResultCode code = client.interceptor->RemoveFilter(id);
            endedBeforeRemoval = elsewhere.syncCalls == 1;
            return code;
        });
        return hr;
    });

    EXPECT_OK(client.interceptor->DeletePersistentFilters());
    EXPECT_EQ(elsewhere.syncCalls, 1u) << "the deletion returned while the handler's call still ran";
    // Frees the handler if the deletion never waited for it, so that the removal can be collected
    // in any case.
    proceedElsewhere = true;
    EXPECT_OK(removal.get());
    driver.On(0x402, act);
    EXPECT_EQ(endedBeforeRemoval, true) << "the removal returned while the handler's call still ran";
    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_TRUE(WaitUntil([&] { return elsewhere.References() == 0; }));
}

// Between the driver's deletion and the dispatcher's forgetting, the second filter is still in the
// table. An attach that trusted the table would succeed and leave the handler waiting for events
// that never come.
TEST_F(InterceptorTest, AHandlerIsNotAttachedToAPersistentFilterThatADeletionHasTakenButNotYetForgotten) {
    constexpr FunctionID TakenFirst = {3, 3, 5};
    Client& client = NewClient();
    // The deletion waits for the call of the first filter's handler, with the second filter still in its table.
    std::atomic<bool> proceed = false;
    ScriptedHandler& first = NewHandler();
    first.onAsync = [&](IEvent089&) { EXPECT_TRUE(WaitUntil([&] { return proceed.load(); })); };
    SubmitPersistent(client, first, TakenFirst);
    const uint32_t id = SubmitPersistent(client, NewHandler());
    logger.Raise(sim::Event(TakenFirst.hookId, TakenFirst.major, TakenFirst.minor));
    ASSERT_TRUE(WaitUntil([&] { return first.References() > 1; })) << "the call has begun";

    ScriptedHandler& adopting = NewHandler();
    std::optional<ResultCode> attached;
    std::optional<bool> inDriver;
    const auto sleeping = SIM_REPLACE(library.Module(), Sleep, [&](auto sleep, DWORD ms) {
        // The first sleep is the deletion waiting for the first handler: the driver's work is done
        // and the second filter not yet forgotten. Later sleeps only pass through.
        if (!attached) {
            // Another thread attaches and is waited for here, inside the deletion's wait, so that
            // wait must not hold a lock that attaching needs.
            attached = std::async(std::launch::async, [&] {
                           return client.interceptor->AttachHandlerToFilter(id, &adopting);
                       }).get();
            // Confirms that the driver's table was already empty when the attach was answered.
            inDriver = !applications.Filters().empty();
            proceed = true;
        }
        sleep(ms);
    });
    EXPECT_OK(client.interceptor->DeletePersistentFilters());

    EXPECT_EQ(inDriver, false);
    EXPECT_EQ(attached, result::NotFound) << "the driver had deleted the filter when the handler was attached to it";
    EXPECT_TRUE(WaitUntil([&] { return adopting.References() == 0; }));
}

// Here the walk goes on inside a client's Reply and not on a back end thread, so ending the
// threads does not stop it. It has to find out by itself, after each handler, that the back end
// has gone.
TEST_F(InterceptorTest, AWalkThatAClientsThreadResumesCallsNoHandlerOnceTheLastInterceptorHasGone) {
    // The release comes from another thread while the resumed handler runs, or from that handler itself.
    for (const bool fromInside : {false, true}) {
        SCOPED_TRACE(fromInside ? "from inside" : "from another thread");
        Client& client = NewClient();
        objptr_t<IEvent089> kept;
        ScriptedHandler& defers = NewHandler([&](IEvent089& event) {
            kept = &event;
            // Leaves the handlers behind this one for whoever replies to the kept event.
            EXPECT_OK(AsSyncEvent(&event)->DeferRemainingHandlers());
        });
        std::atomic<bool> inside = false;
        std::atomic<bool> released = false;
        ScriptedHandler& resumed = NewHandler([&](IEvent089&) {
            inside = true;
            if (fromInside)
                client.interceptor.reset();
            EXPECT_TRUE(WaitUntil([&] { return released.load(); }));
        });
        // Would deny the event if it were reached, so a wrong call shows in the verdict as well as
        // in the count.
        ScriptedHandler& next = NewHandler(Deny);
        // A verdict that the driver has not taken leaves the rest of the walk to a reply.
        const size_t failures = host.tracer.Count(300, "QRT_AgSetVerdict failed");
        driver.Fail(0x415, E_FAIL, 1);
        const uint32_t mark = events.Raise(
            FileEvent().For(Submit(client, defers)).For(Submit(client, resumed)).For(Submit(client, next)));
        // Both must have happened before the reply: the first handler is done, and the failed
        // verdict has left the event open.
        ASSERT_TRUE(WaitUntil(
            [&] { return defers.syncCalls == 1 && host.tracer.Count(300, "QRT_AgSetVerdict failed") > failures; }));

        // Reply runs the resumed handler on the replying thread, and that handler waits for the
        // flag set below, hence a thread of its own.
        auto reply = std::async(std::launch::async, [&] { return kept->Reply(BasicVerdict::Allow); });
        ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
        // Must return while the resumed handler is still held, since the flag that frees it is set
        // only afterwards.
        if (!fromInside)
            client.interceptor.reset();
        released = true;

        EXPECT_OK(reply.get());
        // The reply's Allow stands and the denying handler was left out.
        EXPECT_FALSE(events.Await(mark).Denies());
        EXPECT_EQ(resumed.syncCalls, 1u);
        EXPECT_EQ(next.syncCalls, 0u);
        kept.reset();
    }
}

TEST_F(InterceptorTest, EventsThatHandlersKeepOutliveTheBackEndThatTheyHaveReleased) {
    Client& blocking = NewClient();
    Client& nonBlocking = NewClient();
    objptr_t<IEvent089> keptBlocking;
    objptr_t<IEvent089> keptNonBlocking;
    // One handler serves both roads, and in each call it keeps the event and releases the
    // application that the event came through.
    ScriptedHandler& handler = NewHandler([&](IEvent089& event) {
        keptBlocking = &event;
        blocking.interceptor.reset();
        blocking.application.reset();
        Deny(event);
    });
    handler.onAsync = [&](IEvent089& event) {
        keptNonBlocking = &event;
        nonBlocking.interceptor.reset();
        nonBlocking.application.reset();
    };
    Submit(blocking, handler);
    SubmitNonBlocking(nonBlocking, handler);

    logger.Raise(FileEvent());
    // The non-blocking application has gone by now, so the release in the blocking call below is
    // the last one.
    ASSERT_TRUE(WaitUntil([&] { return handler.asyncCalls == 1; }));
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
    // Two unregistrations mean that both applications have gone, and only then are the kept events
    // tested.
    ASSERT_TRUE(WaitUntil([&] { return driver.Requests(0x3eb).size() == 2; }));

    // The list holds copies of both references, which end with the loop; the resets below then
    // drop the last ones.
    for (const objptr_t<IEvent089>& kept : {keptBlocking, keptNonBlocking}) {
        EventInfo info;
        EXPECT_OK(kept->GetInfo(info));
        EXPECT_EQ(info.functionId, FileFunction);
    }
    // The information stays readable, but there is no back end left to take a verdict.
    EXPECT_CODE(keptBlocking->Reply(BasicVerdict::Allow), 0x8000006a);
    // The events are the library's objects and would keep it loaded.
    keptBlocking.reset();
    keptNonBlocking.reset();
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
}

// A start that fails midway must leave nothing behind that the next attempt would wait for or take
// for a running back end.
TEST_F(InterceptorTest, AFailedBackEndDoesNotKeepTheNextFromStarting) {
    Client& client = NewClient();
    client.interceptor.reset();

    host.threadManager.failure.Arm(1);
    EXPECT_CODE(client.application->CreateInterceptor(client.interceptor.put()), 0x8000006c);
    ASSERT_OK(client.application->CreateInterceptor(client.interceptor.put()));
    Submit(client, NewHandler(Deny));
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
}

// With RemoveAllFilters the caller wants to be rid of the handler, so the dispatcher lets go of
// all its filters even where the driver refuses to. The failure is still reported.
TEST_F(InterceptorTest, RemovingAllFiltersPutsTheHandlerOutOfReachWhateverTheDriverSays) {
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler();
    const auto refused = Submit(client, handler);
    for (const uint32_t minor : {1, 2})
        Submit(client, handler, {3, 3, minor});
    // Belongs to another handler and must not be asked about.
    Submit(client, NewHandler(), {3, 3, 3});
    HoldInside(handler);

    sim::Driver::Handler remove;
    remove = driver.On(0x3f4, [&](sim::Exchange& exchange) {
        // The ids follow one another, so the difference counts the handler's filters: 0 is
        // refused, 1 is really removed and 2 fails.
        const uint32_t nth = exchange.U32(20) - refused.filterId;
        return nth == 0 ? E_ACCESSDENIED : nth == 1 ? remove(exchange) : E_FAIL;
    });
    const auto letGo = ProceedOnceThisThreadWaits();
    // The first failure decides the code: E_ACCESSDENIED gives 0x80000045, as it does for
    // SaveFiltersPermanently below, while E_FAIL to this request gives 0x8000004b when a filter is
    // removed alone.
    EXPECT_CODE(client.interceptor->RemoveAllFilters(&handler), 0x80000045);
    EXPECT_EQ(handler.syncCalls, 1u) << "the call in progress was not waited for";
    Proceed();

    // One request for each of the handler's three filters, so neither failure stopped the rest. Of
    // four filters submitted, one was removed and three stay.
    EXPECT_EQ(driver.Requests(0x3f4).size(), 3u);
    EXPECT_EQ(applications.Filters().size(), 3u);
    // The numbers are decimal here: 257 is 0x101 and 513 is 0x201, the ids seen in the requests.
    EXPECT_TRUE(host.tracer.Has(300, "HRESULT = 0x80070005. QRT_AgFilterDel failed. m_appId = 257 filterId = 513"));
    // These two functions belong to the filters that the driver kept, so events for them still
    // arrive but no longer find the handler.
    events.Ask(FileEvent());
    events.Ask(sim::Event(3, 3, 2));
    EXPECT_EQ(handler.syncCalls, 1u);
    EXPECT_TRUE(WaitUntil([&] { return handler.References() == 0; }));
}

// Whether a removal takes the handler's last filter can change while the driver works. Here it
// becomes the last in the middle of the request, and a removal that now waited for the handler's
// calls would wait for the one it is running in.
TEST_F(InterceptorTest, AHandlerWhoseOtherFilterGoesMeanwhileRemovesItsLastOneWithoutWaitingForItself) {
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler();
    const uint32_t own = Submit(client, handler).filterId;
    const uint32_t other = Submit(client, handler, {3, 3, 1}).filterId;
    // The other filter goes on another thread while the driver removes this one, which was not the last before.
    sim::Driver::Handler remove;
    remove = driver.On(0x3f4, [&](sim::Exchange& exchange) {
        // Only the request for the handler's own filter starts the other removal, whose request
        // passes straight to the driver.
        if (exchange.U32(20) == own)
            std::async(std::launch::async, [&] { EXPECT_OK(client.interceptor->RemoveFilter(other)); }).get();
        return remove(exchange);
    });
    std::atomic<ResultCode> code = result::Unexpected;
    handler.onSync = [&](IEvent089&) { code = client.interceptor->RemoveFilter(own); };

    events.Raise(FileEvent());
    // The count reaches 1 only if the removal inside the call has returned.
    ASSERT_TRUE(WaitUntil([&] { return handler.syncCalls == 1; }));
    EXPECT_OK(code);
    EXPECT_TRUE(applications.Filters().empty());
}

// Differs from RemoveAllFilters: a single removal that the driver refuses changes nothing, so the
// caller can try again.
TEST_F(InterceptorTest, AFilterThatTheDriverKeepsKeepsItsHandlerWhenRemovedAlone) {
    Client& client = NewClient();
    const uint32_t id = Submit(client, NewHandler(Deny)).filterId;

    // Fails one request only, so the second removal succeeds.
    driver.Fail(0x3f4, E_FAIL, 1);
    EXPECT_CODE(client.interceptor->RemoveFilter(id), 0x8000004b);
    EXPECT_TRUE(events.Ask(FileEvent()).Denies());
    EXPECT_OK(client.interceptor->RemoveFilter(id));
    // Names the removed filter explicitly, as the driver would no longer choose it, and shows that
    // the dispatcher has forgotten it too.
    EXPECT_FALSE(events.Ask(FileEvent().For({client.appId, id})).Denies());
}

TEST_F(InterceptorTest, AFailedSubmissionLeavesNoFilterInTheDriver) {
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler();
    objptr_t<IFilter> filter;
    // Made before the heap is refused, so that only the submission itself runs short.
    ASSERT_OK(client.interceptor->CreateFilter(filter.put()));

    // The request needs no heap, but the dispatcher's first record does.
    const auto noMemory = RefuseHeapToThisThread(library.Module());
    // The driver has already added the filter when the dispatcher's record fails, so the
    // submission has to take it back before it reports the error.
    EXPECT_CODE(client.interceptor->SubmitFilter(filter.get(), &handler), 0x80000041);
    // Exactly one removal, naming the application 0x101 and the filter 0x201 that had just been
    // added.
    EXPECT_EQ(driver.Requests(0x3f4), Requests{Wire(0x3f4, Words({0x101, 0x201}).Zeros(16))});
    EXPECT_TRUE(applications.Filters().empty());
    EXPECT_EQ(handler.References(), 0u);
}

TEST_F(InterceptorTest, AFilterAddedWithoutAnIdInTheReplyIsRegisteredAndCanBeRemoved) {
    Client& client = NewClient();
    ScriptedHandler& handler = NewHandler(Deny);
    objptr_t<IFilter> filter;
    ASSERT_OK(client.interceptor->CreateFilter(filter.put()));

    // An answer without content: the request succeeds, but no id comes with it.
    driver.Answer(0x3f3);
    ASSERT_OK(client.interceptor->SubmitFilter(filter.get(), &handler));
    // Starts at a value other than 0, to show that GetFilterId really writes the 0.
    uint32_t id = 7;
    EXPECT_OK(filter->GetFilterId(&id));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(events.Ask(FileEvent().For({client.appId, 0})).Denies());

    driver.Answer(0x3f4); // the driver knows the filter by that id
    // 0 is an ordinary id here and does not stand for no filter.
    EXPECT_OK(client.interceptor->RemoveFilter(0));
    EXPECT_EQ(driver.Requests(0x3f4), Requests{Wire(0x3f4, Words({client.appId, 0}).Zeros(16))});
    EXPECT_EQ(handler.References(), 0u);
}

TEST_F(InterceptorTest, APersistentFilterIsFoundAndAdoptedByALaterBackEnd) {
    const oxa::guid_t guid = {7};
    Client& client = NewClient();
    {
        objptr_t<IFilter> filter;
        ASSERT_OK(client.interceptor->CreateNonBlockingFilter(filter.put()));
        EXPECT_OK(filter->SetPersistentIdentifier(&guid));
        EXPECT_OK(filter->SetPersistent(true));
        // No handler is given, so after the scope ends the filter lives on in the driver alone.
        EXPECT_OK(client.interceptor->SubmitFilter(filter.get(), nullptr));
        EXPECT_OK(client.interceptor->SaveFiltersPermanently());
        EXPECT_TRUE(applications.Filters().at(0).saved);
    }
    ASSERT_OK(client.application->CreateInterceptor(client.interceptor.put()));
    ASSERT_EQ(BackendsMade(), 2u);

    ScriptedHandler& adopting = NewHandler();
    uint32_t id = 0;
    // An unknown identifier is an error; the id is checked only after the lookup that succeeds.
    EXPECT_TRUE(oxa::Failed(client.interceptor->LookupFilterByPersistentIdentifier({8}, &id)));
    EXPECT_OK(client.interceptor->LookupFilterByPersistentIdentifier(guid, &id));
    EXPECT_EQ(id, 0x201u);
    // Both refusals give the same code: the next id names no filter, and this filter has no
    // handler yet that could be detached.
    EXPECT_CODE(client.interceptor->AttachHandlerToFilter(id + 1, &adopting), 0x8000004c);
    EXPECT_CODE(client.interceptor->DetachHandlerFromFilter(id), 0x8000004c);
    EXPECT_OK(client.interceptor->AttachHandlerToFilter(id, &adopting));
    EXPECT_EQ(adopting.References(), 1u);

    // Its filter is not persistent, so the deletion must leave it and its reference alone, hence 0
    // for the adopting handler and 1 for this one.
    ScriptedHandler& staying = NewHandler();
    Submit(client, staying);
    EXPECT_OK(client.interceptor->DeletePersistentFilters());
    EXPECT_EQ(std::pair(adopting.References(), staying.References()), std::pair(0u, 1u));
}

TEST_F(InterceptorTest, RequestsThatArePassedThroughCarryTheApplicationId) {
    Client& client = NewClient();
    const uint32_t id = Submit(client, NewHandler()).filterId;

    EXPECT_OK(client.interceptor->SendFilterRequest3fa(id));
    EXPECT_OK(client.interceptor->SendFilterRequest3fb(id));
    EXPECT_OK(client.interceptor->SendApplicationFlag403(true));
    // 0x101 is the application's id and 0x201 that of its first filter, in that order.
    EXPECT_EQ(driver.Requests(0x3fa), Requests{Wire(0x3fa, Words({0x101, 0x201}).Zeros(16))});
    EXPECT_EQ(driver.Requests(0x3fb), Requests{Wire(0x3fb, Words({0x101, 0x201}).Zeros(16))});
    // Carries the application's id and the flag, with true sent as 1, and names no filter.
    EXPECT_EQ(driver.Requests(0x403), Requests{Wire(0x403, Words({0x101, 1}))});

    driver.Fail(0x3fc, E_ACCESSDENIED);
    EXPECT_CODE(client.interceptor->SaveFiltersPermanently(), 0x80000045);
    EXPECT_TRUE(host.tracer.Has(300, "QRT_AgFilterSavePermanent failed. appId = 257"));
    // The code is for the missing filter; a null handler alone is accepted, as the submissions of
    // persistent filters show.
    EXPECT_CODE(client.interceptor->SubmitFilter(nullptr, nullptr), 0x80000046);
}

} // namespace
