#include "interception/backend_services.h"

namespace zorv {

BackendServices BackendServices::Gather(oxa::IServiceLocator* locator) {
    BackendServices services;
    services.allocator = GetInterface<oxa::IAllocator>(locator);
    services.environment = GetInterface<oxa::IEnvironmentExpander>(locator);
    services.metaInfo = GetInterface<oxa::IMetaInfoProvider>(locator);
    services.deserializer = GetInterface<oxa::IDeserializer>(locator);
    services.readers = GetInterface<oxa::IStorageReaderFactory>(locator);
    services.files = GetInterface<oxa::IFileStreamFactory>(locator);
    oxa::GetService(locator, services.performanceMonitor);
    return services;
}

} // namespace zorv
