#pragma once

#include "utils/component.h"

#include <oxa/system/environment.h>
#include <oxa/system/serialization.h>
#include <zorv/performance_monitor.h>

namespace zorv {

/// The host's services that the interceptor back end gathers once, for its parts to keep what they need.
struct BackendServices {
    /// Throws when any but the performance monitor is missing.
    static BackendServices Gather(oxa::IServiceLocator* locator);

    oxa::objptr_t<oxa::IAllocator> allocator;
    oxa::objptr_t<oxa::IEnvironmentExpander> environment;
    oxa::objptr_t<oxa::IMetaInfoProvider> metaInfo;
    oxa::objptr_t<oxa::IDeserializer> deserializer;
    oxa::objptr_t<oxa::IStorageReaderFactory> readers;
    oxa::objptr_t<oxa::IFileStreamFactory> files;
    oxa::objptr_t<performance_monitor::IPerformanceMonitor> performanceMonitor;
};

} // namespace zorv
