#pragma once

// How a client comes by events: it registers an application, creates an interceptor for it, and submits filters
// together with a handler. Any thread may call these interfaces. An out argument is written on success only.

#include <zorv/filter.h>

struct QRT_CLIENT_CONTEXT;

namespace zorv {

struct IEventEnumerator;

/// The slots that all interceptors have.
///
/// Filters belong to the application: releasing an interceptor removes none. All interceptors of the process share
/// the threads that call the handlers. The first starts them, and the release of the last waits for them to end. When
/// that release comes from inside a handler, a thread of the library's own waits instead: the threads, and the
/// handlers still attached, are let go soon after the handler has returned, and until then the DLL stays in use.
///
/// A removal waits for the calls of a handler that has lost its last filter. Inside a call of that very handler it
/// would wait for itself, and so it answers `result::InvalidState` and changes nothing.
template <class Handler>
struct IBasicInterceptor : oxa::IObject {
    /// For events on which the system waits for a verdict.
    virtual ResultCode OXA_CALL CreateFilter(IFilter** filter) = 0;
    virtual ResultCode OXA_CALL CreateNonBlockingFilter(IFilter** filter) = 0;
    /// Takes a filter that an interceptor has made, and gives it its id. The handler, which may be null, is referenced
    /// until it is detached, the filter is removed or the last interceptor goes.
    virtual ResultCode OXA_CALL SubmitFilter(IFilter* filter, Handler* handler) = 0;
    virtual ResultCode OXA_CALL SendFilterRequest3fa(uint32_t filterId) = 0;
    virtual ResultCode OXA_CALL SendFilterRequest3fb(uint32_t filterId) = 0;
    /// When it was the handler's last filter, no call of the handler is running on return; made inside a call that the
    /// library makes into a client (a handler, a capture's client, a subscriber, an update notice), no call starts
    /// once it has returned, but one already running may still finish. An event on its way may
    /// still hold a reference, and releases it on the library's thread: a handler must count its references. Inside a
    /// call of that handler such a removal answers `result::InvalidState`.
    virtual ResultCode OXA_CALL RemoveFilter(uint32_t filterId) = 0;
    /// Removes the application's filters that have this handler. One that the driver refuses to remove loses the
    /// handler all the same, and the first such failure is the result; one that another removal has taken out of the
    /// driver meanwhile counts as removed, here and in `RemoveFilter`. `result::InvalidState` when they are the
    /// handler's last filters and the call comes from inside one of its calls.
    virtual ResultCode OXA_CALL RemoveAllFilters(Handler* handler) = 0;
    virtual ResultCode OXA_CALL CreatePidList(IPidList** list) = 0;
    /// Replaces a filter's handler, or adopts a persistent filter of an earlier run.
    virtual ResultCode OXA_CALL AttachHandlerToFilter(uint32_t filterId, Handler* handler) = 0;
    /// The filter stays in the driver. Neither way of detaching waits for a call that is running.
    virtual ResultCode OXA_CALL DetachHandlerFromFilter(uint32_t filterId) = 0;
    /// Detaches the handler from all its filters, of whichever application.
    virtual ResultCode OXA_CALL DetachHandler(Handler* handler) = 0;
};

struct IInterceptor085 : IBasicInterceptor<IEventHandler085> {
    static constexpr oxa::InterfaceId Id = 0x086f3946;
};

/// The same slots under a second id.
struct IInterceptor085b : IInterceptor085 {
    static constexpr oxa::InterfaceId Id = 0xe661586a;
};

struct IInterceptor089 : IBasicInterceptor<IEventHandler089> {
    static constexpr oxa::InterfaceId Id = 0x01d9756d;
    /// Asks the driver to keep the application's persistent filters across restarts.
    virtual ResultCode OXA_CALL SaveFiltersPermanently() = 0;
    /// `result::InvalidState`, like `RemoveFilter`, inside a call of a handler that would lose its last filter. A
    /// persistent filter of the application submitted meanwhile comes wholly before it, and goes with the others, or
    /// wholly after it, and stays.
    virtual ResultCode OXA_CALL DeletePersistentFilters() = 0;
    virtual ResultCode OXA_CALL SendApplicationFlag403(bool flag) = 0;
    virtual ResultCode OXA_CALL LookupFilterByPersistentIdentifier(const oxa::guid_t& id, uint32_t* filterId) = 0;
    /// Hands out the events that the driver has logged for the application while no client listened.
    virtual ResultCode OXA_CALL DisableOfflineLog(IEventEnumerator** events) = 0;
};

struct IInterceptor0810 : IInterceptor089 {
    static constexpr oxa::InterfaceId Id = 0x0f0091b9;
};

struct IInterceptor0811 : IInterceptor0810 {
    static constexpr oxa::InterfaceId Id = 0x7807a12f;
};

/// The slots that all applications have. An application is a client's registration with the driver, which forgets
/// it with the last reference. Its interceptors and collections each hold one.
template <class Interceptor>
struct IBasicApplication : oxa::IObject {
    /// `result::InvalidState` for a handler that calls it while the last interceptor is being released, also when the
    /// handler has released it itself: that release waits for the handler to return. Any other thread waits.
    virtual ResultCode OXA_CALL CreateInterceptor(Interceptor** interceptor) = 0;
    virtual ResultCode OXA_CALL ResetVerdictCache() = 0;
    /// The context lives as long as the driver connection.
    virtual ResultCode OXA_CALL GetDriverClientContext(QRT_CLIENT_CONTEXT** context) = 0;
};

/// The slots that generation 0810 has added.
template <class Interceptor>
struct IApplicationWithCollections : IBasicApplication<Interceptor> {
    virtual ResultCode OXA_CALL GetCollections(IApplicationCollections** collections) = 0;
    virtual ResultCode OXA_CALL SaveFiltersPermanently() = 0;
};

struct IApplication085 : IBasicApplication<IInterceptor085> {
    static constexpr oxa::InterfaceId Id = 0x07502174;
};

struct IApplication089 : IBasicApplication<IInterceptor089> {
    static constexpr oxa::InterfaceId Id = 0x0ee66d5f;
};

struct IApplication0810 : IApplicationWithCollections<IInterceptor0810> {
    static constexpr oxa::InterfaceId Id = 0xc7d8ff21;
};

struct IApplication0811 : IApplicationWithCollections<IInterceptor0811> {
    static constexpr oxa::InterfaceId Id = 0xb0dfcfb7;
    virtual ResultCode OXA_CALL GetApplicationId(uint32_t* id) = 0;
    virtual ResultCode OXA_CALL QueryApplicationValue(uint32_t* value) = 0;
};

// `class_id::ApplicationFactory`, which a host publishes in its locator. Each call registers a new application. The
// driver gives the values their meaning; only generation 0811 passes on the fourth and the fifth.

struct IApplicationFactory085 : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x4b777a52;
    virtual ResultCode OXA_CALL RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                                    IApplication085** application) = 0;
};

struct IApplicationFactory089 : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x42c13679;
    virtual ResultCode OXA_CALL RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                                    IApplication089** application) = 0;
};

struct IApplicationFactory0810 : IApplicationFactory089 {
    static constexpr oxa::InterfaceId Id = 0x15995d87;
    virtual ResultCode OXA_CALL RegisterApplication0810(uint32_t value1, uint32_t value2, uint32_t value3,
                                                        uint32_t value4, uint32_t value5,
                                                        IApplication0810** application) = 0;
};

struct IApplicationFactory0811 : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x629e6d11;
    virtual ResultCode OXA_CALL RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                                    uint32_t value5, IApplication0811** application) = 0;
};

} // namespace zorv
