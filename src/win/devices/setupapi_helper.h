#pragma once

// Device-information sets, their disk interfaces and the nodes of the configuration manager.

#include "utils/errors.h"

#include <oxa/system/handle.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <optional>
#include <string>

namespace zorv::device {

struct DeviceInfoSetTraits {
    using Type = HDEVINFO;
    static HDEVINFO Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HDEVINFO set) noexcept { SetupDiDestroyDeviceInfoList(set); }
};

using DeviceInfoSet = oxa::UniqueHandle<DeviceInfoSetTraits>;

/// One of SetupAPI's records, which begin with their own size.
template <class Record>
Record SizedRecord() noexcept {
    Record record = {};
    record.cbSize = sizeof record;
    return record;
}

/// The present interfaces of one device. Empty on failure.
DeviceInfoSet OpenInterfacesOf(const wchar_t* instanceId) noexcept;

struct DiskInterface {
    std::wstring path; ///< for `CreateFileW`
    DEVINST node;
};

/// Walks the disk interfaces of a set, which outlives it. One that cannot be read is skipped, and traced when there is
/// a tracer.
class DiskInterfaceWalker {
public:
    explicit DiskInterfaceWalker(const DeviceInfoSet& set, oxa::ITracer* tracer = nullptr) noexcept
        : m_set(set.Get()), m_tracer(tracer) {}

    std::optional<DiskInterface> Next();

    /// ERROR_SUCCESS, unless an interface was skipped or the list ended other than at its end: then the error of the
    /// first such call, and the walk may have missed a disk.
    DWORD Failure() const noexcept { return m_failure; }

private:
    std::optional<DiskInterface> ReadDetail(SP_DEVICE_INTERFACE_DATA& member);
    std::nullopt_t TraceUnreadable() noexcept;
    void NoteFailure(DWORD error) noexcept;

    HDEVINFO m_set;
    oxa::ITracer* m_tracer;
    DWORD m_index = 0;
    DWORD m_failure = ERROR_SUCCESS;
};

/// The path of the device's first disk interface. Throws `ZorvppException`.
std::wstring GetDiskInterfacePath(const wchar_t* instanceId);

/// A node's instance id, or what a report of the failure needs.
struct NodeId {
    std::wstring text;
    const char* failure = nullptr; ///< the beginning of the report; null on success
    ULONG length = ULONG_MAX;
    CONFIGRET status = CR_SUCCESS;
};

NodeId ReadNodeId(DEVINST node);

/// Throws `ZorvppException`.
std::wstring GetDevInstDeviceId(DEVINST node);

} // namespace zorv::device
