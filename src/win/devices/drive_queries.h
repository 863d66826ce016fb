#pragma once

// Questions that not every drive answers. Each traces why it got no answer, and the caller tries another way.

#include <oxa/rtl/host_services.h>
#include <zorv/device.h>

#include <optional>
#include <string>

namespace zorv::device {

/// The 20 bytes of the ATA serial-number field, neither swapped nor trimmed: callers have stored them in this form.
std::optional<std::wstring> ReadSerialNumberUsingSmart(oxa::ITracer* tracer, const std::wstring& drivePath);

/// Throws `std::bad_cast` for a number that is no text in the current locale.
std::optional<std::wstring> GetDriveSerialNumberByScsi(oxa::ITracer* tracer, const std::wstring& drivePath);

std::optional<removable_policy::Enum> QueryHotplugPolicy(oxa::ITracer* tracer, const std::wstring& drivePath);

} // namespace zorv::device
