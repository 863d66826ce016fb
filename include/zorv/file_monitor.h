#pragma once

#include <zorv/file.h>
#include <zorv/subscriber.h>

namespace zorv {

enum class ServiceRequest : uint32_t {
    Start = 1,
    Stop = 2,
    Shutdown = 4, ///< the same as `Stop`
};

enum class ServiceState : uint32_t {
    NeverStarted = 0,
    Starting = 0x300021,
    Running = 0x300031,
    Stopping = 0x300084,
    Stopped = 0x94,
    Failed = 0x4000f0,
};

/// The driver's tracking of file changes (`class_id::FileMonitor088`). While it runs, a thread of its own passes the
/// changes to the `ISubscriber` of its locator. Any thread may call it. A subscriber may release the last reference
/// inside a notification: the monitor then begins no notification, and `class_id::SubscriberList` passes that one on to
/// no further subscriber; the batch of that notification stays uncommitted, whether or not every subscriber got it, and
/// so does all that the monitor has not delivered; the monitor stops, and goes with all that it holds soon after the
/// notification. Here a notification is one of any monitor that notifies the same subscriber, since each waits for the
/// others'.
struct IFileMonitor088 : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x87cd83bd;
    /// A start answers 0 even when it fails, which `GetState` shows, and `result::False` when the monitor runs already.
    /// A stop waits for a notification in progress; from inside one it gives `result::InvalidState`, and so does
    /// the restart of a monitor that has failed. On another thread on which the library calls a client (a capture's
    /// reader, a loop, a pool's task, an update notice) a stop does not wait: no notification begins once it has
    /// returned, the one in progress finishes on its own, and a start made then does not wait for it either. Other
    /// requests are ignored.
    virtual ResultCode OXA_CALL Control(ServiceRequest request) = 0;
    virtual ResultCode OXA_CALL GetState(ServiceState& state) = 0;
    /// Both work in every state and answer like `IFileChangeInfoProvider`. A file that has no native handle, no
    /// handle in the driver and not that interface gives `result::InterfaceNotSupported`.
    virtual ResultCode OXA_CALL GetFileChangeInfoByIO(oxa::IIO* file, FileChangeInfo& info) = 0;
    virtual ResultCode OXA_CALL GetFileChangeInfoByPath(const wchar_t* path, FileChangeInfo& info) = 0;

    ResultCode GetFileChangeInfo(oxa::IIO* file, FileChangeInfo& info) { return GetFileChangeInfoByIO(file, info); }
    ResultCode GetFileChangeInfo(const wchar_t* path, FileChangeInfo& info) {
        return GetFileChangeInfoByPath(path, info);
    }
};

} // namespace zorv
