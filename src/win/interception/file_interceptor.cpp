#include "interception/file_interceptor.h"

namespace zorv {
namespace {

/// The driver gives the conditions on this parameter their meaning.
constexpr uint32_t FlagsParameter = 0xa2;

FilterRecipe CreateRecipe(uint32_t events, uint32_t timeout) {
    const uint32_t selector = events & file_events::Create ? 0x28000000 : 0x20000000;
    return {.blocking = true,
            .function = file_function::Create,
            .timeout = timeout,
            .conditions = {{FlagsParameter, 3, {0x04021000, 0x00000100}, 2},
                           {FlagsParameter, 3, {selector, 0}, 0},
                           {FlagsParameter, 9, {0, 0x00000080, 0x20000000, 0x00000080}, 2},
                           {FlagsParameter, 9, {0, 0x00200000, 0x20010000, 0x00200000}, 2}}};
}

FilterRecipe CleanupRecipe() {
    return {.function = file_function::Cleanup,
            .processingType = ProcessingType::PostProcess,
            .flagBit30 = true,
            .conditions = {{FlagsParameter, 9, {0x01000000, 0x00400000, 0x03001020, 0x00400200}, 0}}};
}

} // namespace

FileInterceptor::FileInterceptor(oxa::IServiceLocator* locator) : Component(locator) {
    // So that recording the id of a submitted filter cannot fail.
    constexpr uint32_t FilterCapacity = 5;
    m_filterIds.reserve(FilterCapacity);
}

ResultCode OXA_CALL FileInterceptor::Init(uint32_t timeoutMs) {
    return Boundary([&] {
        m_timeout = timeoutMs;
        if (!m_client)
            m_client = Client::Make<IApplicationFactory085>(Locator(), 3, 50, 2, 8000);
    });
}

ResultCode OXA_CALL FileInterceptor::SetupFilters(uint32_t events, IEventHandler085* handler) {
    return Boundary([&] {
        IInterceptor085& interceptor = *Initialized().interceptor;
        ThrowIfError(RemoveFilters(), "Can't remove old filters.");
        m_handler = handler;

        const auto submit = [&](const FilterRecipe& recipe) {
            m_filterIds.push_back(Submit(interceptor, recipe, handler));
        };
        if (events & (file_events::Create | file_events::CreateAlternative))
            submit(CreateRecipe(events, m_timeout));
        if (events & file_events::Cleanup)
            submit(CleanupRecipe());
        if (events & file_events::Rename)
            submit({.function = file_function::Rename, .flagBit30 = true});
        submit({.function = file_function::MountVolume, .flagBit30 = true});
    });
}

ResultCode OXA_CALL FileInterceptor::RemoveFilters() {
    return Boundary([&] {
        if (m_filterIds.empty())
            return result::Ok;
        // All at once, so that a refusal from inside the handler's own call leaves every filter in place.
        const ResultCode code = Initialized().interceptor->RemoveAllFilters(m_handler);
        if (Failed(code)) {
            // Some may still be in the driver. The next removal goes by the handler, so those already gone do no harm.
            ZORV_TRACE(Error) << "Can't remove filter. Err: " << std::hex << code;
            return code;
        }
        m_filterIds.clear();
        return result::Ok;
    });
}

ResultCode OXA_CALL FileInterceptor::ResetCache() {
    return Boundary([&] { return Initialized().application->ResetVerdictCache(); });
}

const FileInterceptor::Client& FileInterceptor::Initialized() const {
    if (!m_client)
        throw ZorvppException(result::NotInitialized);
    return *m_client;
}

} // namespace zorv
