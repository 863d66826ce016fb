#include "support/interception_test.h"

#include <zorv/collection.h>
#include <zorv/device.h>
#include <zorv/file_interceptor.h>
#include <zorv/name_mapper.h>
#include <zorv/whitelist.h>

namespace {

using namespace zorv;
using oxa::objptr_t;

constexpr auto DataLoss = HRESULT(0x8007048c);

/// Whose handler the library calls.
enum class Source {
    Interceptor089,
    Interceptor085,
    FileInterceptor, ///< with a handler of generation 085
    Whitelist,       ///< the whitelist interceptor, with a handler of generation 089
};

enum class Slot { OnSyncEvent, OnSyncEventAfterVerdict, OnAsyncEvent, OnPostponedAsyncEvent, OnDataLoss };

struct Callback {
    Source source;
    Slot slot;
};

/// What the handler does from inside that call, to the object that called it.
enum class CallBack {
    /// Everything that the client holds, its application last, and the last interceptor of the process among it.
    ReleaseAll,
    ReleaseApplicationFirst,
    /// Also a volume manager and a name mapper, whose interceptor is the last to go.
    ReleaseAllWithLibraryClients,
    /// Its filter, the handler's last one; for the file interceptor, `RemoveFilters`.
    RemoveFilter,
    RemoveAllFilters,
    /// That of its filter, whose last reference it is.
    ReleasePidList,
};

enum class Outcome {
    Done,    ///< success, and all let go soon after the handler has returned
    Refused, ///< `result::InvalidState`, and a second try from another thread does it
};

struct Row {
    Callback callback;
    CallBack callBack;
    Outcome expected;
};

constexpr Callback Sync089{Source::Interceptor089, Slot::OnSyncEvent};
constexpr Callback AfterVerdict089{Source::Interceptor089, Slot::OnSyncEventAfterVerdict};
constexpr Callback Async089{Source::Interceptor089, Slot::OnAsyncEvent};
constexpr Callback Postponed089{Source::Interceptor089, Slot::OnPostponedAsyncEvent};
constexpr Callback DataLoss089{Source::Interceptor089, Slot::OnDataLoss};
constexpr Callback Sync085{Source::Interceptor085, Slot::OnSyncEvent};
constexpr Callback AfterVerdict085{Source::Interceptor085, Slot::OnSyncEventAfterVerdict};
constexpr Callback Async085{Source::Interceptor085, Slot::OnAsyncEvent};
constexpr Callback DataLoss085{Source::Interceptor085, Slot::OnDataLoss};
constexpr Callback FilesSync{Source::FileInterceptor, Slot::OnSyncEvent};
constexpr Callback FilesAfterVerdict{Source::FileInterceptor, Slot::OnSyncEventAfterVerdict};
constexpr Callback FilesAsync{Source::FileInterceptor, Slot::OnAsyncEvent};
constexpr Callback FilesDataLoss{Source::FileInterceptor, Slot::OnDataLoss};
constexpr Callback WhitelistSync{Source::Whitelist, Slot::OnSyncEvent};
constexpr Callback WhitelistAfterVerdict{Source::Whitelist, Slot::OnSyncEventAfterVerdict};
constexpr Callback WhitelistAsync{Source::Whitelist, Slot::OnAsyncEvent};
constexpr Callback WhitelistPostponed{Source::Whitelist, Slot::OnPostponedAsyncEvent};
constexpr Callback WhitelistDataLoss{Source::Whitelist, Slot::OnDataLoss};

using enum CallBack;
using enum Outcome;

const Row Rows[] = {
    {Sync089, ReleaseAll, Done},
    {Sync089, ReleaseApplicationFirst, Done},
    {Sync089, ReleaseAllWithLibraryClients, Done},
    {Sync089, RemoveFilter, Refused},
    {Sync089, RemoveAllFilters, Refused},
    {Sync089, ReleasePidList, Done},
    {AfterVerdict089, ReleaseAll, Done},
    {AfterVerdict089, ReleaseApplicationFirst, Done},
    {AfterVerdict089, RemoveFilter, Refused},
    {AfterVerdict089, RemoveAllFilters, Refused},
    {AfterVerdict089, ReleasePidList, Done},
    {Async089, ReleaseAll, Done},
    {Async089, ReleaseApplicationFirst, Done},
    {Async089, ReleaseAllWithLibraryClients, Done},
    {Async089, RemoveFilter, Refused},
    {Async089, RemoveAllFilters, Refused},
    {Async089, ReleasePidList, Done},
    {Postponed089, ReleaseAll, Done},
    {Postponed089, ReleaseApplicationFirst, Done},
    {Postponed089, RemoveFilter, Refused},
    {Postponed089, RemoveAllFilters, Refused},
    {Postponed089, ReleasePidList, Done},
    {DataLoss089, ReleaseAll, Done},
    {DataLoss089, ReleaseApplicationFirst, Done},
    {DataLoss089, RemoveFilter, Refused},
    {DataLoss089, RemoveAllFilters, Refused},
    {DataLoss089, ReleasePidList, Done},
    {Sync085, ReleaseAll, Done},
    {Sync085, ReleaseApplicationFirst, Done},
    {Sync085, RemoveFilter, Refused},
    {Sync085, RemoveAllFilters, Refused},
    {Sync085, ReleasePidList, Done},
    {AfterVerdict085, ReleaseAll, Done},
    {AfterVerdict085, RemoveFilter, Refused},
    {AfterVerdict085, RemoveAllFilters, Refused},
    {Async085, ReleaseAll, Done},
    {Async085, ReleaseApplicationFirst, Done},
    {Async085, RemoveFilter, Refused},
    {Async085, RemoveAllFilters, Refused},
    {Async085, ReleasePidList, Done},
    {DataLoss085, ReleaseAll, Done},
    {DataLoss085, RemoveFilter, Refused},
    {DataLoss085, RemoveAllFilters, Refused},
    {FilesSync, ReleaseAll, Done},
    {FilesSync, RemoveFilter, Refused},
    {FilesAfterVerdict, ReleaseAll, Done},
    {FilesAfterVerdict, RemoveFilter, Refused},
    {FilesAsync, ReleaseAll, Done},
    {FilesAsync, RemoveFilter, Refused},
    {FilesDataLoss, ReleaseAll, Done},
    {FilesDataLoss, RemoveFilter, Refused},
    {WhitelistSync, ReleaseAll, Done},
    {WhitelistAfterVerdict, ReleaseAll, Done},
    {WhitelistAsync, ReleaseAll, Done},
    {WhitelistPostponed, ReleaseAll, Done},
    {WhitelistDataLoss, ReleaseAll, Done},
};

/// Runs the call back in the first call of the slot that it is meant for, and before that asks for that slot as a
/// client does. A blocking event is denied after the call back.
class Script {
public:
    Script(Slot slot, std::function<ResultCode()> callBack) : m_slot(slot), m_callBack(std::move(callBack)) {}

    void Called(Slot slot, IEvent085* event) {
        if (slot == m_slot && !m_started.exchange(true)) {
            m_code = m_callBack();
            if (slot == Slot::OnSyncEvent) {
                EXPECT_OK(event->Reply(BasicVerdict::Deny));
            }
            m_done = true;
        } else if ((slot == Slot::OnSyncEvent && m_slot == Slot::OnSyncEventAfterVerdict) ||
                   (slot == Slot::OnAsyncEvent && m_slot == Slot::OnPostponedAsyncEvent)) {
            EXPECT_OK(event->Postpone(false));
        }
    }

    /// A call back that hangs would hang the release of the library's threads too, so this ends the program.
    ResultCode AwaitCode() const {
        if (!WaitUntil([&] { return m_done.load(); })) {
            ADD_FAILURE() << "The call back has not returned";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        return m_code;
    }

private:
    const Slot m_slot;
    const std::function<ResultCode()> m_callBack;
    std::atomic<bool> m_started = false;
    std::atomic<bool> m_done = false;
    ResultCode m_code = oxa::result::Unexpected;
};

/// The library's last thread may let go of a handler a moment after the call.
template <class Interface>
class Handler : public sim::ScopedObject<Interface> {
public:
    ~Handler() {
        std::ignore = WaitUntil([this] { return this->References() == 0; });
    }

    std::optional<Script> script;
};

class Handler089 : public Handler<IEventHandler089> {
public:
    ResultCode OXA_CALL OnSyncEvent(IEvent089* event, uint32_t) override { return Call(Slot::OnSyncEvent, event); }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent089* event, uint32_t) override {
        return Call(Slot::OnSyncEventAfterVerdict, event);
    }
    ResultCode OXA_CALL OnAsyncEvent(IEvent089* event, uint32_t) override { return Call(Slot::OnAsyncEvent, event); }
    ResultCode OXA_CALL OnPostponedAsyncEvent(IEvent089* event, uint32_t) override {
        return Call(Slot::OnPostponedAsyncEvent, event);
    }
    ResultCode OXA_CALL OnDataLoss() override { return Call(Slot::OnDataLoss, nullptr); }

private:
    ResultCode Call(Slot slot, IEvent089* event) {
        script->Called(slot, event);
        return 0;
    }
};

class Handler085 : public Handler<IEventHandler085> {
public:
    ResultCode OXA_CALL OnSyncEvent(IEvent085* event, uint32_t) override { return Call(Slot::OnSyncEvent, event); }
    ResultCode OXA_CALL OnSyncEventAfterVerdict(IEvent085* event, uint32_t) override {
        return Call(Slot::OnSyncEventAfterVerdict, event);
    }
    ResultCode OXA_CALL OnAsyncEvent(IEvent085* event, uint32_t) override { return Call(Slot::OnAsyncEvent, event); }
    ResultCode OXA_CALL OnDataLoss() override { return Call(Slot::OnDataLoss, nullptr); }

private:
    ResultCode Call(Slot slot, IEvent085* event) {
        script->Called(slot, event);
        return 0;
    }
};

/// What a call back reaches: the objects that the client holds.
class ClientObjects {
public:
    virtual ~ClientObjects() = default;

    /// The events that reach the client's handler.
    virtual FunctionID SyncFunction() const = 0;
    virtual FunctionID AsyncFunction() const = 0;

    virtual ResultCode RemoveFilter() { return oxa::result::NotImplemented; }
    virtual ResultCode RemoveAllFilters() { return oxa::result::NotImplemented; }
    /// All that it holds.
    virtual void Release(bool applicationFirst) = 0;

    objptr_t<IPidList> pidList;
    objptr_t<device::IVolumeManager> volumes;
    objptr_t<IFileNameMapper> names;
};

/// An application and an interceptor of one generation, with one filter, which has a pid list.
template <class Factory, class Application, class Interceptor, class HandlerInterface>
class InterceptorClient : public ClientObjects {
public:
    InterceptorClient(sim::Host& host, HandlerInterface& handler, bool blocking) : m_handler(handler) {
        oxa::CheckResult(host.Service<Factory>()->RegisterApplication(1, 0, 0, 0, m_application.put()));
        oxa::CheckResult(m_application->CreateInterceptor(m_interceptor.put()));
        oxa::CheckResult(m_interceptor->CreatePidList(pidList.put()));

        objptr_t<IFilter> filter;
        oxa::CheckResult(blocking ? m_interceptor->CreateFilter(filter.put())
                                  : m_interceptor->CreateNonBlockingFilter(filter.put()));
        const FunctionID function = SyncFunction();
        oxa::CheckResult(filter->SetFunctionId(&function));
        oxa::CheckResult(filter->SetExclusivePidList(pidList.get()));
        oxa::CheckResult(m_interceptor->SubmitFilter(filter.get(), &handler));
        oxa::CheckResult(filter->GetFilterId(&m_filterId));
    }

    FunctionID SyncFunction() const override { return {3, 3, 0}; }
    FunctionID AsyncFunction() const override { return {3, 3, 0}; }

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
    HandlerInterface& m_handler;
    objptr_t<Application> m_application;
    objptr_t<Interceptor> m_interceptor;
    uint32_t m_filterId = 0;
};

using Client089 = InterceptorClient<IApplicationFactory089, IApplication089, IInterceptor089, IEventHandler089>;
using Client085 = InterceptorClient<IApplicationFactory085, IApplication085, IInterceptor085, IEventHandler085>;

class FileInterceptorClient : public ClientObjects {
public:
    FileInterceptorClient(sim::Host& host, IEventHandler085& handler)
        : m_files(host.Create<IFileInterceptor>(class_id::FileInterceptor)) {
        oxa::CheckResult(m_files->Init(5000));
        oxa::CheckResult(m_files->SetupFilters(file_events::Create, &handler));
    }

    FunctionID SyncFunction() const override { return {3, 0x00, 0}; }
    FunctionID AsyncFunction() const override { return {3, 0x0d, 1}; }

    ResultCode RemoveFilter() override { return m_files->RemoveFilters(); }
    void Release(bool) override { m_files.reset(); }

private:
    objptr_t<IFileInterceptor> m_files;
};

class WhitelistClient : public ClientObjects {
public:
    WhitelistClient(sim::Host& host, IEventHandler089& handler)
        : m_manager(host.Create<whitelist::IWhitelistManager>(class_id::WhitelistManager)) {
        oxa::CheckResult(m_manager->CreateInterceptor(&handler, m_interceptor.put()));
    }

    FunctionID SyncFunction() const override { return {8, 4, 0}; }
    FunctionID AsyncFunction() const override { return {3, 18, 0}; }

    void Release(bool) override {
        m_interceptor.reset();
        m_manager.reset();
    }

private:
    objptr_t<whitelist::IWhitelistManager> m_manager;
    objptr_t<whitelist::IWhitelistInterceptor> m_interceptor;
};

class CallbackReentryTest : public InterceptionTest, public testing::WithParamInterface<Row> {
protected:
    std::unique_ptr<ClientObjects> MakeClient(Source source, bool blocking) {
        switch (source) {
        case Source::Interceptor089:
            return std::make_unique<Client089>(host, handler089, blocking);
        case Source::Interceptor085:
            return std::make_unique<Client085>(host, handler085, blocking);
        case Source::FileInterceptor:
            return std::make_unique<FileInterceptorClient>(host, handler085);
        case Source::Whitelist:
            return std::make_unique<WhitelistClient>(host, handler089);
        }
        throw std::logic_error("unknown source");
    }

    static ResultCode CallBackInto(ClientObjects& client, CallBack callBack) {
        switch (callBack) {
        case ReleaseAll:
        case ReleaseApplicationFirst:
            client.Release(callBack == ReleaseApplicationFirst);
            return 0;
        case ReleaseAllWithLibraryClients:
            client.Release(false);
            client.volumes.reset();
            client.names.reset();
            return 0;
        case CallBack::RemoveFilter:
            return client.RemoveFilter();
        case CallBack::RemoveAllFilters:
            return client.RemoveAllFilters();
        case ReleasePidList:
            client.pidList.reset();
            return 0;
        }
        return oxa::result::NotImplemented;
    }

    Handler089 handler089;
    Handler085 handler085;
};

TEST_P(CallbackReentryTest, GetsTheWorkDoneOrACodeButNeverHangsOrKeepsAnything) {
    const auto [callback, callBack, expected] = GetParam();
    const bool blocking = callback.slot == Slot::OnSyncEvent || callback.slot == Slot::OnSyncEventAfterVerdict;
    const std::unique_ptr<ClientObjects> client = MakeClient(callback.source, blocking);
    if (callBack == ReleaseAllWithLibraryClients) {
        client->volumes = host.Create<device::IVolumeManager>(class_id::VolumeManager);
        client->names = host.Create<IFileNameMapper>(class_id::FileNameMapper);
    }
    const Script& script =
        (callback.source == Source::Interceptor085 || callback.source == Source::FileInterceptor ? handler085.script
                                                                                                 : handler089.script)
            .emplace(callback.slot, [&] { return CallBackInto(*client, callBack); });

    const FunctionID sync = client->SyncFunction();
    const FunctionID async = client->AsyncFunction();
    uint32_t mark = 0;
    if (blocking)
        mark = events.Raise({sync.hookId, sync.major, sync.minor});
    else if (callback.slot == Slot::OnDataLoss)
        logger.Interrupt(DataLoss);
    else
        logger.Raise({async.hookId, async.major, async.minor});

    EXPECT_CODE(script.AwaitCode(), expected == Done ? 0 : 0x8000006a);
    if (blocking) {
        EXPECT_EQ(events.Await(mark).Denies(), callback.slot == Slot::OnSyncEvent);
    }
    if (expected == Refused) {
        EXPECT_OK(CallBackInto(*client, callBack));
        EXPECT_TRUE(applications.Filters().empty());
    }

    client->Release(false);
    client->volumes.reset();
    client->names.reset();
    host.locator.ReleaseSharedObjects();
    EXPECT_TRUE(WaitUntil([&] { return library.CanUnload(); }));
}

std::string Name(const testing::TestParamInfo<Row>& info) {
    static constexpr const char* Sources[] = {"Interceptor089", "Interceptor085", "FileInterceptor", "Whitelist"};
    static constexpr const char* Slots[] = {"OnSyncEvent", "OnSyncEventAfterVerdict", "OnAsyncEvent",
                                            "OnPostponedAsyncEvent", "OnDataLoss"};
    static constexpr const char* CallBacks[] = {
        "ReleaseAll",   "ReleaseApplicationFirst", "ReleaseAllWithLibraryClients",
        "RemoveFilter", "RemoveAllFilters",        "ReleasePidList"};
    const auto& [callback, callBack, expected] = info.param;
    return std::string(Sources[int(callback.source)]) + "_" + Slots[int(callback.slot)] + "_" +
           CallBacks[int(callBack)];
}

INSTANTIATE_TEST_SUITE_P(, CallbackReentryTest, testing::ValuesIn(Rows), Name);

} // namespace
