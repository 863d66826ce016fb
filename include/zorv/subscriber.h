#pragma once

#include <zorv/result.h>

namespace zorv {

#pragma pack(push, 4)
/// One change of a file, as the driver reports it.
struct ChangeRecord {
    uint32_t driverWord;
    uint64_t fileId;
    uint32_t revision;
};
#pragma pack(pop)
static_assert(sizeof(ChangeRecord) == 16);

/// Takes the notifications of the file-change monitor, on the monitor's thread. Results are ignored.
///
/// `class_id::SubscriberList` implements it by passing each call on to its subscribers in the order of their
/// registration. The list catches nothing: a subscriber's exception ends the pass, and so does a release of the monitor
/// that notifies.
struct ISubscriber : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x9415389a;
    /// The records are valid during the call only.
    virtual ResultCode OXA_CALL NotifyChanges(const ChangeRecord* records, uint32_t count) = 0;
    /// The driver has started its change database anew.
    virtual ResultCode OXA_CALL NotifyReset() = 0;
    /// The monitor has failed and reports no more changes.
    virtual ResultCode OXA_CALL NotifyOther() = 0;
};

/// The list holds no reference: a subscriber removes itself before it is destroyed, and not from inside a notification.
/// Both calls wait for a notification in progress on another thread; inside one of this list's notifications they
/// change nothing and answer `result::InvalidState`.
struct ISubscriberRegistry : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xf9482691;
    /// Adding a subscriber again changes nothing.
    virtual ResultCode OXA_CALL Add(ISubscriber* subscriber) = 0;
    /// Succeeds also for a subscriber that is not listed.
    virtual ResultCode OXA_CALL Remove(ISubscriber* subscriber) = 0;
};

} // namespace zorv
