#pragma once

#include <zorv/event.h>

namespace zorv {

/// The file events to be told of. Mounts of volumes are always among them; other bits are ignored.
namespace file_events {

/// Either bit blocks on opening a file. They differ in the condition that they give the driver; with both, the first
/// counts.
constexpr uint32_t Create = 0x1;
constexpr uint32_t CreateAlternative = 0x2;
constexpr uint32_t Cleanup = 0x4;
constexpr uint32_t Rename = 0x8;

} // namespace file_events

/// A ready-made client of the interception, with an application of its own (`class_id::FileInterceptor`). One thread
/// at a time may call it. Before `Init`, `SetupFilters` and `ResetCache` give `result::NotInitialized`.
///
/// Its release does not remove the filters: call `RemoveFilters` first to get rid of the references to the handler.
struct IFileInterceptor : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x39b861ea;
    /// How long the system waits for a verdict. A second call only changes that, for later filters.
    virtual ResultCode OXA_CALL Init(uint32_t timeoutMs) = 0;
    /// Replaces the earlier filters. After a failure, those submitted before it stay.
    virtual ResultCode OXA_CALL SetupFilters(uint32_t events, IEventHandler085* handler) = 0;
    /// Tries each filter, and forgets them once all have gone: after a failure it keeps them, so that the next call, or
    /// `SetupFilters`, removes those still in the driver. Inside a call of the handler its last filter cannot go
    /// (`result::InvalidState`) and stays for a later call from another thread. The last failure is the result.
    virtual ResultCode OXA_CALL RemoveFilters() = 0;
    virtual ResultCode OXA_CALL ResetCache() = 0;
};

} // namespace zorv
