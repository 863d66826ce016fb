#pragma once

#include "interception/filter_client.h"

#include <zorv/file_interceptor.h>

namespace zorv {

/// Submits a fixed set of file-system filters for a client.
class FileInterceptor : public Component<IFileInterceptor> {
public:
    explicit FileInterceptor(oxa::IServiceLocator* locator);

    ResultCode OXA_CALL Init(uint32_t timeoutMs) override;
    ResultCode OXA_CALL SetupFilters(uint32_t events, IEventHandler085* handler) override;
    ResultCode OXA_CALL RemoveFilters() override;
    ResultCode OXA_CALL ResetCache() override;

private:
    using Client = Registration<IApplication085, IInterceptor085>;

    const Client& Initialized() const;

    std::optional<Client> m_client;
    std::vector<uint32_t> m_filterIds;
    /// Only the identity of the filters' handler: the interceptor holds it.
    IEventHandler085* m_handler = nullptr;
    uint32_t m_timeout = 0;
};

} // namespace zorv
