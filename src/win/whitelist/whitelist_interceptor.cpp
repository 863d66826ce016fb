#include "whitelist/whitelist_interceptor.h"

#include "whitelist/whitelist_filters.h"

namespace zorv::whitelist {

oxa::objptr_t<WhitelistInterceptor> WhitelistInterceptor::Create(oxa::IServiceLocator* locator,
                                                                 IWhitelistManagerInternal& manager,
                                                                 IEventHandler089& handler) {
    oxa::objptr_t<WhitelistInterceptor> created;
    ThrowIfError(oxa::CreateWithFinalConstruct(locator, created, manager, handler));
    // In this order no event finds the driver without filters.
    created->SetupFilters();
    manager.RemoveOfflineWhitelistFilter();
    created->m_tookOver = true;
    return created;
}

ResultCode WhitelistInterceptor::FinalConstruct() {
    using Client = Registration<IApplication0811, IInterceptor0811>;
    return Boundary(
        [&] { m_interceptor = Client::Make<IApplicationFactory0811>(Locator(), 460, 50, 2, 0, 0).interceptor; });
}

void WhitelistInterceptor::FinalRelease() {
    if (!m_interceptor)
        return;
    Boundary([&] { RemoveFilters(); });
    Boundary([&] { m_manager->OnInterceptorReleased(m_tookOver); });
}

ResultCode OXA_CALL WhitelistInterceptor::DisableOfflineLog(IEventEnumerator** events) {
    return m_manager->DisableOfflineLog(events);
}

void WhitelistInterceptor::SetupFilters() {
    const std::vector<FilterRecipe> recipes = WhitelistFilters(FilterUse::Client);
    m_filterIds.reserve(recipes.size());
    for (const FilterRecipe& recipe : recipes)
        m_filterIds.push_back(Submit(*m_interceptor, recipe, m_handler.get()));
}

void WhitelistInterceptor::RemoveFilters() {
    const ResultCode code = m_interceptor->RemoveAllFilters(m_handler.get());
    if (Succeeded(code))
        return;
    // One by one, because `DetachHandler` would also take the handler from the client's filters elsewhere.
    for (const uint32_t id : m_filterIds)
        m_interceptor->DetachHandlerFromFilter(id);
    if (code != result::InvalidState)
        throw ZorvppException(code) << "RemoveAllFilters failed";

    // The release comes from inside a call of the handler, which the removal would wait for. Without their handler
    // the filters go at once.
    ResultCode firstFailure = result::Ok;
    for (const uint32_t id : m_filterIds) {
        if (const ResultCode removal = m_interceptor->RemoveFilter(id); Failed(removal) && Succeeded(firstFailure))
            firstFailure = removal;
    }
    ThrowIfError(firstFailure, "RemoveFilter failed");
}

} // namespace zorv::whitelist
