#include "whitelist/whitelist_manager.h"

#include "driver_client/whitelist_requests.h"
#include "whitelist/null_event_handler.h"
#include "whitelist/whitelist_filters.h"
#include "whitelist/whitelist_interceptor.h"

#include <oxa/util/scope_exit.h>

namespace zorv::whitelist {
namespace {

bool IsOn(whitelist_mode::Enum mode) noexcept {
    return mode == whitelist_mode::DefaultDeny || mode == whitelist_mode::DefaultAllow;
}

const wchar_t* ModeText(whitelist_mode::Enum mode) noexcept {
    switch (mode) {
    case whitelist_mode::Off:
        return L" whitelist_mode::Off ";
    case whitelist_mode::DefaultDeny:
        return L" whitelist_mode::DefaultDeny ";
    case whitelist_mode::DefaultAllow:
        return L" whitelist_mode::DefaultAllow ";
    }
    return L" whitelist_mode::Invalid !! ";
}

} // namespace

ResultCode WhitelistManager::FinalConstruct() {
    return Boundary([&] {
        m_driverConnection = GetDriverConnection(Locator());
        m_client = Client::Make<IApplicationFactory0811>(Locator(), 461, 50, 4, 0, 0);
        ThrowIfError(m_client.interceptor->SendApplicationFlag403(true));
        ZORV_TRACE(Detail) << "WhitelistManager::FinalConstruct complete";
    });
}

ResultCode OXA_CALL WhitelistManager::CreateInterceptor(IEventHandler089* handler,
                                                        IWhitelistInterceptor** interceptor) {
    if (m_interceptorCreated) {
        ZORV_TRACE(Detail) << "WhitelistManager::CreateInterceptor eAlreadyExists";
        return result::AlreadyExists;
    }
    if (!handler)
        return result::InvalidArgument;
    return HandOutObject(interceptor, [&] {
        auto created = WhitelistInterceptor::Create(Locator(), *this, *handler);
        m_interceptorCreated = true;
        return created;
    });
}

ResultCode OXA_CALL WhitelistManager::GetMode(Mode& mode) const {
    return Boundary([&] {
        ThrowIfFailed(QRT_GetWhitelistOperationMode(ContextOf(*m_driverConnection), &mode.value));
        ZORV_TRACE(Detail) << "WhitelistManager::GetMode mode = " << static_cast<int32_t>(mode.value);
    });
}

ResultCode OXA_CALL WhitelistManager::SetMode(Mode mode) {
    return Boundary([&] {
        ZORV_TRACE(Detail) << "WhitelistManager::SetMode" << ModeText(mode);
        OfflineFilters left = OfflineFilters::Unknown;
        // A refused switch leaves the driver its mode, and that mode gets its offline filters back.
        oxa::ScopeExit putBack([&] { Boundary([&] { FitOfflineFilters(left); }); });
        PrepareOfflineFilters(mode, left);
        ThrowIfFailed(QRT_SetWhitelistOperationMode(ContextOf(*m_driverConnection), mode.value));
        putBack.Dismiss();
        ZORV_TRACE(Detail) << "WhitelistManager::SetMode  QRT_SetWhitelistOperationMode complete (1)";
    });
}

void OXA_CALL WhitelistManager::SetupOfflineWhitelistFilter() {
    ZORV_TRACE(Detail) << "WhitelistManager::SetupOfflineWhitelistFilter start";
    oxa::objptr_t<NullEventHandler> handler;
    ThrowIfError(oxa::Construct(Locator(), handler));
    for (const FilterRecipe& recipe : WhitelistFilters(FilterUse::Offline))
        Submit(*m_client.interceptor, recipe, handler.get());
    ThrowIfError(m_client.interceptor->DetachHandler(handler.get()));
    ThrowIfError(m_client.application->SaveFiltersPermanently(),
                 "WhitelistManager::FinalRelease - SavePersistent failed");
    ZORV_TRACE(Detail) << "WhitelistManager::SetupOfflineWhitelistFilter end";
}

void OXA_CALL WhitelistManager::RemoveOfflineWhitelistFilter() {
    ZORV_TRACE(Detail) << "WhitelistManager::RemoveOfflineWhitelistFilter DeletePersistentFilters";
    ThrowIfError(m_client.interceptor->DeletePersistentFilters());
}

ResultCode OXA_CALL WhitelistManager::DisableOfflineLog(IEventEnumerator** events) const {
    return Boundary([&] {
        ZORV_TRACE(Detail) << "WhitelistManager::DisableOfflineLog";
        ThrowIfError(m_client.interceptor->DisableOfflineLog(events));
    });
}

void OXA_CALL WhitelistManager::OnInterceptorReleased(bool tookOver) {
    m_interceptorCreated = false;
    // An interceptor whose creation failed may have left them in place, and the driver would save a second set.
    FitOfflineFilters(tookOver ? OfflineFilters::Removed : OfflineFilters::Unknown);
}

/// The filters of a client's interceptor stand in for the offline ones.
void WhitelistManager::PrepareOfflineFilters(Mode mode, OfflineFilters& left) {
    ZORV_TRACE(Detail) << (IsOn(mode) ? "WhitelistManager::SetMode  RemoveOfflineWhitelistFilter (0)"
                                      : "WhitelistManager::SetMode  RemoveOfflineWhitelistFilter (1)");
    RemoveOfflineWhitelistFilter();
    left = OfflineFilters::Removed;
    if (IsOn(mode) && !m_interceptorCreated) {
        ZORV_TRACE(Detail) << "WhitelistManager::SetMode  SetupOfflineWhitelistFilter";
        left = OfflineFilters::Unknown;
        SetupOfflineWhitelistFilter();
        left = OfflineFilters::SetUp;
    }
}

void WhitelistManager::FitOfflineFilters(OfflineFilters left) {
    // An interceptor's creation has removed them, and a switch sets none up beside it.
    if (m_interceptorCreated)
        return;
    // A refused request or a failed allocation is traced and tried once more from what it left. A second failure
    // leaves them to the next switch, which removes and sets them up whole, or to the next interceptor.
    if (Failed(Boundary([&] { TryToFitOfflineFilters(left); })))
        TryToFitOfflineFilters(left);
}

void WhitelistManager::TryToFitOfflineFilters(OfflineFilters& left) {
    Mode mode;
    ThrowIfError(GetMode(mode));
    const bool needed = IsOn(mode);
    if (needed && left == OfflineFilters::SetUp)
        return;
    if (left != OfflineFilters::Removed)
        RemoveOfflineWhitelistFilter();
    if (needed) {
        // One that fails part-way leaves some of them.
        left = OfflineFilters::Unknown;
        SetupOfflineWhitelistFilter();
    }
}

} // namespace zorv::whitelist
