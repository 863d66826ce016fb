#pragma once

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/string.h>
#include <zorv/result.h>

namespace zorv {

/// The UNC form of a kernel name that goes through a network redirector, from its text alone. `name` is what follows
/// `\Device\`. Gives `result::NotFound` for any other device.
ResultCode ResolveNetworkDeviceName(oxa::ITracer* tracer, std::wstring_view name, oxa::types::wstring_t& unc);

} // namespace zorv
