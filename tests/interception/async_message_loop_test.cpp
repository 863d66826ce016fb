#include "support/interception_test.h"

#include <zorv/bsod_assert.h>

#include <numeric>

namespace {

using sim::Bytes;
using zorv::IEvent089;
using Commands = std::vector<uint32_t>;
using Marks = std::vector<uint64_t>;

constexpr auto DataLoss = HRESULT(0x8007048c);
constexpr size_t BatchBytes = 0x40000;

/// Tests end the loop themselves, by releasing the one interceptor.
class AsyncMessageLoop : public InterceptionTest {
protected:
    void Start() {
        client = &NewIdleClient();
        filter = SubmitNonBlocking(*client, handler);
    }

    void Stop() { client->interceptor.reset(); }

    /// A record with a new mark, whose parameter 1 tells the handler what to do.
    Bytes Record(uint32_t what = 0) { return FileEvent().Word(1, what).EncodeLogged(filter, logger.NewMark()); }
    static uint32_t What(const IEvent089& event) { return sim::U32At(ParamOf(event, 1).value(), 0); }

    void Deliver(Bytes batch) {
        logger.Post(std::move(batch));
        logger.AwaitDelivery();
    }

    static Marks FirstMarks(size_t count) {
        Marks marks(count);
        std::iota(marks.begin(), marks.end(), sim::Logger::FirstMark);
        return marks;
    }

    Marks SortedAcknowledgements() const {
        Marks marks = logger.Acknowledged();
        std::ranges::sort(marks);
        return marks;
    }

    /// The library's pauses between failed attempts end at once, after `pause` has seen their length.
    auto ReplacePause(std::function<void(DWORD ms)> pause) {
        return SIM_REPLACE(library.Module(), WaitForSingleObject,
                           [pause = std::move(pause)](auto original, HANDLE object, DWORD ms) {
                               if (ms == 0 || ms == INFINITE)
                                   return original(object, ms);
                               pause(ms);
                               return original(object, 0);
                           });
    }

    bool AwaitTrace(uint32_t level, std::string_view text) {
        return WaitUntil([&] { return host.tracer.Has(level, text); });
    }

    ScriptedHandler& handler = NewHandler();
    Client* client = nullptr;
    sim::Event::FilterRecord filter = {};
};

TEST_F(AsyncMessageLoop, MarksRideOnTheNextReadAndTheLastOneGoesAtTheStop) {
    handler.onAsync = [](IEvent089&) { EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST); };
    Start();
    Deliver(Record().Append(Record()));
    Stop();

    EXPECT_EQ(handler.asyncCalls, 2u);
    EXPECT_EQ(handler.lastFilterId, filter.filterId);
    EXPECT_EQ(driver.BackgroundCommands(), (Commands{0x78, 0x7b, 0x7e, 0x7e, 0x79, 0x2c4, 0x79}));
    EXPECT_EQ(driver.Requests(0x7e), (Requests{Wire(0x7e, sim::Words({0, 0xffffffff, 0, 0, 0, 0})),
                                               Wire(0x7e, sim::Words({0, 0xffffffff, 0, 0, 0, 1, 1, 0xa}))}));
    EXPECT_EQ(driver.Requests(0x2c4), Requests{Wire(0x2c4, sim::Words({2, 0xa}))});
    EXPECT_TRUE(host.tracer.Has(600, "AsyncMessageLoop exiting, hr = 800703e3 shutdown = 1"));
    EXPECT_TRUE(host.tracer.Has(600, "AsyncMessageLoop terminated"));
    EXPECT_FALSE(host.tracer.Has(600, "Where is my"));
}

TEST_F(AsyncMessageLoop, AStopWhileTheChannelOpensIsNoFailure) {
    host.tracer.SetLevel(300);
    // The release closes the channel between its opening and its enabling, which the driver then refuses.
    std::atomic<bool> enabling = false;
    std::atomic<bool> closed = false;
    const sim::Driver::Handler close = driver.On(0x79, [&](sim::Exchange& exchange) {
        const HRESULT hr = close(exchange);
        closed = true;
        return hr;
    });
    const sim::Driver::Handler enable = driver.On(0x7b, [&](sim::Exchange& exchange) {
        if (!enabling.exchange(true)) {
            EXPECT_TRUE(WaitUntil([&] { return closed.load(); }));
        }
        return enable(exchange);
    });
    client = &NewClient();
    ASSERT_TRUE(WaitUntil([&] { return enabling.load(); }));
    Stop();

    EXPECT_EQ(host.tracer.Text(), "");
}

TEST_F(AsyncMessageLoop, AMixedStreamReturnsEveryMarkOnceAndLeaksNoToken) {
    enum : uint32_t { Plain, Postpone, PostponeAsOriginator, Keep, ImpersonateAndThrow, ImpersonateKept };
    oxa::objptr_t<IEvent089> kept;
    handler.onAsync = [&](IEvent089& event) {
        EXPECT_FALSE(ThreadHasToken());
        const uint32_t what = What(event);
        if (what == Postpone || what == PostponeAsOriginator) {
            EXPECT_OK(event.Postpone(what == PostponeAsOriginator));
        }
        if (what == Keep)
            kept = &event;
        if (what == PostponeAsOriginator || what == Keep || what == ImpersonateAndThrow) {
            EXPECT_OK(event.ImpersonateImmediately());
        } else if (what == ImpersonateKept) {
            EXPECT_OK(kept->ImpersonateImmediately());
        }
        if (what == ImpersonateAndThrow)
            throw 1;
    };
    handler.onPostponed = [](IEvent089& event) {
        EXPECT_EQ(ThreadHasToken(), What(event) == PostponeAsOriginator);
        throw std::runtime_error("postponed");
    };
    handler.onDataLoss = [] { throw std::runtime_error("lost"); };
    Start();

    Bytes batch;
    for (const uint32_t what :
         {Plain, PostponeAsOriginator, Plain, Postpone, Keep, ImpersonateKept, ImpersonateAndThrow})
        batch.Append(Record(what));
    batch.Append(FileEvent().EncodeLogged({0, filter.filterId}, logger.NewMark()));
    batch.Append(FileEvent().EncodeLogged({filter.appId, 0xdead}, logger.NewMark()));
    Deliver(batch.Append(Record()));
    logger.Interrupt(DataLoss);
    Deliver(Record());
    // The read that fails never reaches the driver, and neither do the marks that it carries.
    driver.Fail(0x7e, E_ACCESSDENIED, 1);
    Deliver(Record().Append(Record()));
    Deliver(Record());

    EXPECT_EQ(What(*kept), Keep) << "its batch was overwritten";
    EXPECT_EQ(std::ranges::count(logger.Acknowledged(), sim::Logger::FirstMark + 4), 0);
    kept.reset();
    Stop();

    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(14));
    EXPECT_EQ(handler.asyncCalls, 12u);
    EXPECT_EQ(handler.postponedCalls, 2u);
    EXPECT_EQ(handler.dataLossCalls, 1u);
    EXPECT_EQ(driver.Requests(0x78).size(), 2u);
    EXPECT_EQ(driver.Requests(0x7a).size(), 1u);
    EXPECT_EQ(host.tracer.Count(300, "The client MUSTN'T keep reference"), 1u);
    EXPECT_TRUE(host.tracer.Has(300, "QRT_Logger_GetEx failed, hr = 80070005"));
    EXPECT_TRUE(host.tracer.Has(600, "dispatchers are empty. appId = 257 filterId = 57005"));
}

TEST_F(AsyncMessageLoop, ABrokenBatchEndsWhereItBreaksAndTheNextOneIsRead) {
    Start();
    for (const uint32_t size : {0u, 43u, 0x1000u, 0xfffffff0u})
        Deliver(Record().Append(Record().SetU32(4, size)).Append(Record()));
    Deliver(Record().Zeros(7));
    EXPECT_EQ(handler.asyncCalls, 5u);
    EXPECT_EQ(host.tracer.Count(300, "No whole event record"), 5u);

    for (const uint32_t answer : {0x80070102, 0x80070490, 0x0u})
        logger.Interrupt(static_cast<HRESULT>(answer));
    logger.AwaitDelivery();
    EXPECT_EQ(host.tracer.Count(300, "HRESULT = 0x80070057"), 1u);

    const sim::Driver::Handler read = driver.On(0x7e, [&](sim::Exchange& exchange) {
        driver.On(0x7e, read);
        exchange.Reply(Record());
        exchange.returned = exchange.room.size() + 1;
        return S_OK;
    });
    Deliver(Record());
    EXPECT_EQ(handler.asyncCalls, 6u);
    EXPECT_TRUE(host.tracer.Has(300, "262145 bytes does not fit"));
    EXPECT_EQ(driver.Requests(0x78).size(), 1u);
}

TEST_F(AsyncMessageLoop, ASteadyStreamAllocatesNothing) {
    host.tracer.SetLevel(300);
    Start();
    const auto deliverBatches = [&] {
        for (int batch = 0; batch < 4; ++batch)
            Deliver(Record().Append(Record()).Append(Record()));
    };
    deliverBatches();
    const uint32_t allocations = heap.Allocations() + host.allocator.Allocations();
    driver.ClearRequests();

    deliverBatches();
    EXPECT_EQ(heap.Allocations() + host.allocator.Allocations(), allocations);
    EXPECT_EQ(driver.BackgroundCommands(), Commands(4, 0x7e));
    EXPECT_EQ(driver.Commands(), Commands{});
}

TEST_F(AsyncMessageLoop, AKeptEventCostsItsRecordAndNotItsBatch) {
    constexpr uint32_t Count = 100;
    std::vector<oxa::objptr_t<IEvent089>> kept;
    handler.onAsync = [&](IEvent089& event) { kept.emplace_back(&event); };
    Start();
    const Bytes first = Record(Count);
    Deliver(first);
    const size_t hostBytes = host.allocator.LiveBytes();
    const size_t bytes = heap.LiveBytes() + hostBytes;

    // A value asked for once the handler has returned lives as long as the event.
    std::vector<const void*> values;
    for (uint32_t what = 0; what < Count; ++what) {
        Deliver(Record(what));
        uint32_t size = 0;
        EXPECT_OK(kept.back()->GetParam(1, values.emplace_back(), size));
    }
    EXPECT_LT(heap.LiveBytes() + host.allocator.LiveBytes() - bytes, Count * 1024);
    EXPECT_GE(host.allocator.LiveBytes() - hostBytes, Count * first.size()) << "the copies are the host's";
    for (uint32_t what = 0; what < Count; ++what) {
        EXPECT_EQ(What(*kept[what + 1]), what);
        EXPECT_EQ(sim::U32At(Bytes::From(values[what], 4), 0), what);
    }

    kept.clear();
    Stop();
    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(Count + 1));
}

TEST_F(AsyncMessageLoop, APostponeAfterTheHandlerHasReturnedFailsAndChangesNothing) {
    oxa::objptr_t<IEvent089> kept;
    handler.onAsync = [&](IEvent089& event) {
        if (!kept)
            kept = &event;
    };
    Start();
    Deliver(Record(7));
    for (const bool impersonate : {true, false})
        EXPECT_CODE(kept->Postpone(impersonate), 0x8000006a);
    Deliver(Record(8));

    EXPECT_FALSE(static_cast<zorv::IAsyncEvent&>(*kept).IsPostponed());
    EXPECT_EQ(logger.Acknowledged(), Marks{}) << "the mark is still out";
    EXPECT_OK(kept->ImpersonateImmediately());
    EXPECT_OK(kept->RevertImpersonation());
    EXPECT_EQ(What(*kept), 7u);
    kept.reset();
    Stop();
    EXPECT_EQ(handler.postponedCalls, 0u);
    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(2));
}

TEST_F(AsyncMessageLoop, APostponeOnAClientsThreadIsDeliveredExactlyWhenItSucceeds) {
    constexpr uint32_t Count = 40;
    std::atomic<IEvent089*> handedOver = nullptr;
    std::atomic<uint32_t> succeeded = 0;
    std::atomic<bool> done = false;
    // Postpones each event as soon as the handler has handed it over, while the loop may be passing it on.
    std::thread client([&] {
        while (!done) {
            if (const auto event = oxa::objptr_t<IEvent089>::adopt(handedOver.exchange(nullptr)))
                succeeded += oxa::Succeeded(event->Postpone(false));
            else
                SwitchToThread();
        }
    });
    handler.onAsync = [&](IEvent089& event) {
        event.AddRef();
        handedOver = &event;
    };
    Start();
    for (uint32_t what = 0; what < Count; ++what) {
        Deliver(Record(what));
        ASSERT_TRUE(WaitUntil([&] { return handedOver == nullptr; }));
    }
    done = true;
    client.join();
    Stop();

    EXPECT_EQ(handler.postponedCalls, succeeded.load());
    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(Count));
}

TEST_F(AsyncMessageLoop, AKeptEventWithoutMemoryForItsRecordSharesItsBatch) {
    oxa::objptr_t<IEvent089> kept;
    handler.onAsync = [&](IEvent089& event) {
        if (!kept) {
            kept = &event;
            host.allocator.failure.Arm(1);
        }
    };
    Start();
    const size_t bytes = heap.LiveBytes();
    Deliver(Record(7));
    EXPECT_TRUE(host.allocator.failure.HasStruck());
    Deliver(Record(8).Append(Record(9)));

    EXPECT_EQ(What(*kept), 7u);
    EXPECT_GE(heap.LiveBytes() - bytes, BatchBytes) << "the loop reads into a batch of its own";
    kept.reset();
    Stop();
    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(3));
}

TEST_F(AsyncMessageLoop, WantOfMemoryOrThreadsLosesNoMarkAndNoPostponedCall) {
    // Holding on to an event that could not be postponed makes the loop start each attempt with a new one.
    oxa::objptr_t<IEvent089> refused;
    std::atomic<uint32_t> postponed = 0;
    handler.onAsync = [&](IEvent089& event) {
        if (oxa::Failed(event.Postpone(true)))
            refused = &event;
        else
            ++postponed;
    };
    Start();
    size_t records = 0;
    for (sim::Countdown* countdown : {&heap.failure, &host.allocator.failure, &host.threadPools.failure}) {
        FailEachInTurn(*countdown, [&] {
            Deliver(Record());
            refused.reset();
            ++records;
        });
    }
    Stop();
    EXPECT_EQ(handler.postponedCalls, postponed.load()) << "a Postpone that has succeeded is delivered";
    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(records));
    EXPECT_TRUE(host.tracer.Has(300, "PostponedAsyncEventTask::Create failed"));
    EXPECT_TRUE(host.tracer.Has(300, "AddTask(postponedAsyncMessageTask) failed res = 8000006c"));
}

TEST_F(AsyncMessageLoop, AReadThatKeepsFailingIsTracedOnceAMinuteAndTriedAgainMoreSlowly) {
    std::atomic<uint64_t> now = 1'000'000;
    std::vector<DWORD> pauses;
    const auto clock = SIM_REPLACE(library.Module(), GetTickCount64, [&](auto) { return now.load(); });
    const auto pause = ReplacePause([&](DWORD ms) {
        pauses.push_back(ms);
        if (pauses.size() == 4)
            now += 60'000;
    });
    Start();
    driver.Fail(0x7e, E_ACCESSDENIED, 9);
    Deliver(Record());

    EXPECT_EQ(pauses, (std::vector<DWORD>{10, 20, 40, 80, 160, 320, 640, 1000, 1000}));
    EXPECT_EQ(host.tracer.Count(300, "QRT_Logger_GetEx failed, hr = 80070005"), 2u);
    EXPECT_TRUE(host.tracer.Has(300, "hr = 80070005 (3 more failures since the last record)"));
    EXPECT_EQ(host.tracer.Count(600, "will try to restart logger"), 2u);
    EXPECT_EQ(driver.Requests(0x78).size(), 10u);

    // A read ends the run and its pauses.
    driver.Fail(0x7e, E_ACCESSDENIED, 1);
    Deliver(Record());
    EXPECT_EQ(pauses.size(), 10u);
    EXPECT_EQ(pauses.back(), 10u);
    EXPECT_EQ(host.tracer.Count(300, "QRT_Logger_GetEx failed"), 3u);
    Stop();
    EXPECT_EQ(handler.asyncCalls, 2u);
    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(2));
}

TEST_F(AsyncMessageLoop, ALastingWantOfMemoryIsTracedOnce) {
    oxa::objptr_t<IEvent089> kept;
    handler.onAsync = [&](IEvent089& event) {
        if (kept)
            return;
        // Without a copy of its record the event keeps the batch, and the loop needs another one. The first block
        // from the heap holds the exception of the failed copy.
        kept = &event;
        host.allocator.failure.Arm(1);
        heap.failure.Arm(2);
    };
    uint32_t pauses = 0;
    const auto pause = ReplacePause([&](DWORD) {
        if (++pauses < 5)
            heap.failure.Arm(1);
    });
    Start();
    Deliver(Record(7));
    Deliver(Record(8));

    EXPECT_EQ(pauses, 5u);
    EXPECT_EQ(host.tracer.Count(300, "FetchBatch(). bad_alloc"), 1u);
    EXPECT_EQ(handler.asyncCalls, 2u);
    EXPECT_EQ(What(*kept), 7u);
    kept.reset();
    Stop();
    EXPECT_EQ(SortedAcknowledgements(), FirstMarks(2));
}

TEST_F(AsyncMessageLoop, AReleaseEndsThePauseAfterAFailedRead) {
    std::atomic<bool> pausing = false;
    DWORD longPause = 0;
    const auto wait = SIM_REPLACE(library.Module(), WaitForSingleObject, [&](auto original, HANDLE object, DWORD ms) {
        if (ms != 1000)
            return original(object, ms == 0 || ms == INFINITE ? ms : 0);
        pausing = true;
        return longPause = original(object, 60'000);
    });
    Start();
    driver.Fail(0x7e, E_ACCESSDENIED);
    logger.Interrupt(E_ACCESSDENIED);
    ASSERT_TRUE(WaitUntil([&] { return pausing.load(); }));
    Stop();

    EXPECT_EQ(longPause, WAIT_OBJECT_0);
    EXPECT_TRUE(host.tracer.Has(600, "AsyncMessageLoop stopped"));
}

TEST_F(AsyncMessageLoop, APostponedEventThatOutlastsTheReaderIsAwaitedAndAcknowledged) {
    handler.onAsync = [](IEvent089& event) { event.Postpone(true); };
    handler.onPostponed = [&](IEvent089&) { EXPECT_TRUE(AwaitTrace(600, "AsyncMessageLoop stopped")); };
    driver.Fail(0x2c3, E_ACCESSDENIED);
    Start();
    Deliver(Record());
    Stop();

    EXPECT_EQ(handler.postponedCalls, 1u);
    EXPECT_EQ(logger.Acknowledged(), FirstMarks(1));
    EXPECT_TRUE(host.tracer.Has(600, "ImpersonateImmediately failed80000045"));
}

TEST_F(AsyncMessageLoop, AnEventMayOutliveTheLoopAndTheHostsConnection) {
    oxa::objptr_t<IEvent089> kept;
    handler.onAsync = [&](IEvent089& event) { kept = &event; };
    Start();
    Deliver(Record(7));
    *client = {};
    host.locator.ReleaseSharedObjects();

    EXPECT_EQ(What(*kept), 7u);
    EXPECT_OK(kept->ImpersonateImmediately());
    EXPECT_OK(kept->RevertImpersonation());
    EXPECT_FALSE(library.CanUnload());
}

TEST_F(AsyncMessageLoop, AChannelThatCannotBeOpenedEndsTheLoopButNotTheInterceptor) {
    const struct {
        uint32_t failing;
        const char* trace;
        Commands commands;
    } cases[] = {
        {0x78, "QRT_Logger_Init() failed, hr = -2147024891", {0x78, 0x79}},
        {0x7b, "QRT_Logger_ChangeState() failed, hr = -2147024891", {0x78, 0x7b, 0x79, 0x79}},
    };
    for (const auto& row : cases) {
        driver.ClearRequests();
        driver.Fail(row.failing, E_ACCESSDENIED, 1);
        client = &NewClient();
        ASSERT_TRUE(AwaitTrace(300, row.trace));
        EXPECT_TRUE(events.Ask(FileEvent().For(Submit(*client, NewHandler(Deny)))).Denies());
        Stop();
        EXPECT_EQ(driver.BackgroundCommands(), row.commands);
    }
}

TEST_F(AsyncMessageLoop, WithoutAPoolThereIsNoInterceptor) {
    client = &NewClient();
    Stop();
    const uint32_t failures = FailEachInTurn(host.threadPools.failure, [&] {
        const oxa::ResultCode code = client->application->CreateInterceptor(client->interceptor.put());
        EXPECT_CODE(code, host.threadPools.failure.HasStruck() ? 0x8000006c : 0);
        Stop();
    });
    EXPECT_EQ(failures, 4u);
}

TEST_F(AsyncMessageLoop, AnAbortFromOutsideIsABugcheckUnlessTheDriverHasAnnouncedIt) {
    struct BsodAssert : sim::ScopedObject<zorv::IBsodAssert> {
        oxa::ResultCode OXA_CALL GenerateBsod() override { return ++calls; }
        std::atomic<int32_t> calls = 0;
    } bsodAssert;
    host.locator.Publish(0x7aa0425c, bsodAssert);

    HANDLE disconnectEvent = nullptr;
    const auto open = SIM_REPLACE(library.Module(), OpenEventW, [&](auto, DWORD access, BOOL, const wchar_t* name) {
        EXPECT_EQ(access, 0x100000u);
        EXPECT_STREQ(name, L"Global\\093807EA-2260-4B60-89CC-E65607E21AE8");
        return disconnectEvent;
    });
    const struct {
        const char* name;
        HANDLE event;
        uint32_t answer;
        int32_t calls;
    } cases[] = {
        {"signalled", CreateEventW(nullptr, TRUE, TRUE, nullptr), 0x800703e3, 0},
        {"not signalled", CreateEventW(nullptr, TRUE, FALSE, nullptr), 0x80070080, 1},
        {"missing", nullptr, 0x800703e3, 1},
        {"wait fails", reinterpret_cast<HANDLE>(0xfff0), 0x800703e3, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        disconnectEvent = row.event;
        bsodAssert.calls = 0;
        host.tracer.Clear();
        Start();
        logger.Interrupt(static_cast<HRESULT>(row.answer));
        ASSERT_TRUE(AwaitTrace(600, "AsyncMessageLoop stopped"));
        Stop();
        EXPECT_EQ(bsodAssert.calls, row.calls);
        EXPECT_TRUE(host.tracer.Has(600, " shutdown = 0"));
        EXPECT_EQ(host.tracer.Has(600, "Where is my diconnectingFromDriverEvent ) ?"), !row.event);
    }
    host.locator.Withdraw(0x7aa0425c);
}

/// A 64-bit Windows whose saved redirection value is the id of the thread that it belongs to.
struct Wow64 {
    static BOOL WINAPI IsWow64(HANDLE, BOOL* answer) { return *answer = TRUE; }
    static BOOL WINAPI Disable(void** saved) {
        *saved = reinterpret_cast<void*>(GetCurrentThreadId());
        return disabled = true;
    }
    static BOOL WINAPI Revert(void* saved) {
        EXPECT_EQ(saved, reinterpret_cast<void*>(GetCurrentThreadId()));
        handlerThreadsReverted += ranHandler;
        return TRUE;
    }

    static inline thread_local bool disabled = false;
    static inline thread_local bool ranHandler = false;
    static inline std::atomic<uint32_t> handlerThreadsReverted = 0;
};

TEST_F(AsyncMessageLoop, EachPoolThreadRunsWithoutRedirectionAndRestoresItsOwn) {
    const std::map<std::string, void*> functions = {
        {"IsWow64Process", reinterpret_cast<void*>(Wow64::IsWow64)},
        {"Wow64DisableWow64FsRedirection", reinterpret_cast<void*>(Wow64::Disable)},
        {"Wow64RevertWow64FsRedirection", reinterpret_cast<void*>(Wow64::Revert)},
    };
    const auto lookUp =
        SIM_REPLACE(library.Module(), GetProcAddress, [&](auto original, HMODULE from, const char* name) {
            return functions.contains(name) ? reinterpret_cast<FARPROC>(functions.at(name)) : original(from, name);
        });
    handler.onAsync = handler.onPostponed = [](IEvent089& event) {
        EXPECT_TRUE(Wow64::disabled);
        Wow64::ranHandler = true;
        event.Postpone(false);
    };
    Start();
    Deliver(Record());
    ASSERT_TRUE(WaitUntil([&] { return handler.postponedCalls == 1; }));
    Stop();
    EXPECT_EQ(Wow64::handlerThreadsReverted.exchange(0), 2u);
}

} // namespace
