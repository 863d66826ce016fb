#pragma once

// The client's handles of the driver's collections. Both functions throw, and then leave nothing in the driver open.

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/objptr.h>
#include <zorv/interception.h>

namespace zorv {

/// With a `persistentId`, which may be null, the collection outlives its handle.
oxa::objptr_t<ICollection> CreateDriverCollection(IApplication0811& application, oxa::IServiceLocator* locator,
                                                  QRT_CLIENT_CONTEXT* context, CollectionType type,
                                                  const oxa::guid_t* persistentId);

oxa::objptr_t<ICollection> OpenDriverCollection(IApplication0811& application, oxa::IServiceLocator* locator,
                                                QRT_CLIENT_CONTEXT* context, CollectionType type,
                                                const oxa::guid_t& persistentId);

} // namespace zorv
