#pragma once

// The processes that the driver knows, through two fronts: the process manager and the lighter process tools.
//
// Both need the published driver connection, and any thread may call them. A list is a snapshot, which one thread at
// a time walks. Process id 0 gives `result::InvalidArgument` where the driver would be asked about the process
// (`GetRestrictionGroup` asks nothing and answers 0 for it too), a malformed record `result::Unspecified`. A field
// that is named by a number holds the driver's element of that type; what a record lacks is 0 or empty.

#include <oxa/rtl/string.h>
#include <oxa/rtl/types.h>
#include <oxa/rtl/vector.h>
#include <zorv/result.h>

#include <cstddef>

namespace system_interceptors::process_manager {

using oxa::ResultCode;

namespace process_restriction_group {
enum Enum : uint32_t { None = 0 };
} // namespace process_restriction_group

using RestrictionGroup = oxa::enum_value_t<process_restriction_group::Enum>;

struct ProcessInformation {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint64_t value14 = 0;
    uint64_t value15 = 0;
    uint64_t value10 = 0;
    uint32_t value17 = 0;
    uint64_t value6 = 0;
    oxa::types::wstring_t imagePath;
    oxa::types::wstring_t startingDirectory;
    oxa::types::wstring_t commandLine;
    oxa::types::bytes_t startingUserId;
    uint32_t extraValue = 0; ///< always 0
};
static_assert(offsetof(ProcessInformation, value6) == 40 && offsetof(ProcessInformation, imagePath) == 48);

/// A copy of one record. It never changes, and outlives its enumerator.
struct IProcess : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xb738eb82;
    virtual ResultCode OXA_CALL GetValue1(uint32_t& value) = 0;
    virtual ResultCode OXA_CALL GetValue14(uint64_t& value) = 0;
    virtual ResultCode OXA_CALL GetValue2(uint32_t& value) = 0;
    virtual ResultCode OXA_CALL GetValue15(uint64_t& value) = 0;
    virtual ResultCode OXA_CALL GetValue6(uint64_t& value) = 0;
    virtual ResultCode OXA_CALL GetCommandLineW(oxa::types::wstring_t& commandLine) const = 0;
    virtual ResultCode OXA_CALL GetStartingDirectory(oxa::types::wstring_t& directory) const = 0;
    virtual ResultCode OXA_CALL GetImagePath(oxa::types::wstring_t& path) const = 0;
    virtual ResultCode OXA_CALL GetStartingUserId(oxa::types::bytes_t& userId) const = 0;
    virtual ResultCode OXA_CALL GetValue10(uint64_t& value) = 0;
    virtual ResultCode OXA_CALL GetValue17(uint32_t& value) = 0;
    virtual ResultCode OXA_CALL GetExtraValue(uint32_t& value) = 0;
    /// 16 bytes, or none.
    virtual ResultCode OXA_CALL GetDigest(oxa::types::bytes_t& digest) const = 0;
    virtual ResultCode OXA_CALL GetInformation(ProcessInformation& information) const = 0;
};

struct IProcessEnumerator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xbf27a94d;
    /// `result::False` after the last process. Only a success moves on.
    virtual ResultCode OXA_CALL Next(IProcess** process) = 0;
    /// Back to the first process of the same snapshot.
    virtual ResultCode OXA_CALL Reset() = 0;
};

/// `class_id::ProcessManager`
struct IProcessManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x476789db;
    virtual ResultCode OXA_CALL Enumerate(IProcessEnumerator** enumerator) = 0;
    /// Both give `result::NotImplemented`.
    virtual ResultCode OXA_CALL GetInformation(uint32_t pid, IProcess** process) = 0;
    virtual ResultCode OXA_CALL GetInformationByUniqueId(const uint64_t& uniqueId, IProcess** process) = 0;
    /// Whether Windows stops when the process ends.
    virtual ResultCode OXA_CALL IsSystemCriticalProcess(uint32_t pid, bool& critical) const = 0;
    /// Success says that the driver took the request, not that the process has ended.
    virtual ResultCode OXA_CALL Terminate(uint32_t pid) = 0;
    virtual ResultCode OXA_CALL TerminateWithExitStatus(uint32_t pid, uint32_t exitStatus) = 0;
    /// A process that cannot be opened for waiting is not terminated. One that outlasts the time gives
    /// `result::OperationTimeout`.
    virtual ResultCode OXA_CALL TerminateAndWait(uint32_t pid, uint32_t timeoutMs) = 0;
    virtual ResultCode OXA_CALL TerminateWithExitStatusAndWait(uint32_t pid, uint32_t exitStatus,
                                                               uint32_t timeoutMs) = 0;
    /// The driver keeps 32 flags: the high halves read as 0 and are not sent.
    virtual ResultCode OXA_CALL GetFlags(uint32_t pid, uint64_t& flags) const = 0;
    virtual ResultCode OXA_CALL UpdateFlags(uint32_t pid, uint64_t firstMask, uint64_t secondMask) const = 0;
    /// No process is in a group, and none can be put into one (`result::NotImplemented`).
    virtual ResultCode OXA_CALL GetRestrictionGroup(uint32_t pid, RestrictionGroup& group) const = 0;
    virtual ResultCode OXA_CALL SetRestrictionGroup(uint32_t pid, RestrictionGroup group) const = 0;
};

} // namespace system_interceptors::process_manager

namespace zorv {

struct ProcessListEntry {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint64_t value6 = 0;
    oxa::types::wstring_t imagePath;
    oxa::types::wstring_t startingDirectory;
    oxa::types::wstring_t commandLine;
};
static_assert(offsetof(ProcessListEntry, value6) == 8 && offsetof(ProcessListEntry, imagePath) == 16);

struct IProcessList : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x07dc893c;
    /// Back to the first process of the same snapshot.
    virtual ResultCode OXA_CALL Reset() = 0;
    /// The list ends with a failure, so call it while it succeeds. A failure changes neither `entry` nor the position.
    virtual ResultCode OXA_CALL Next(ProcessListEntry& entry) = 0;
};

/// `class_id::ProcessTools`, which the host publishes in its locator. The operations are those of `IProcessManager`.
struct IProcessTools : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x80b0d975;
    /// Further ids that are answered with this same table.
    static constexpr oxa::InterfaceId AliasIds[] = {0x3f639c0c, 0x4864ac9a, 0xa10709af, 0xd9f0a1b5};
    virtual ResultCode OXA_CALL CreateProcessList(IProcessList** list) = 0;
    virtual ResultCode OXA_CALL Terminate(uint32_t pid) = 0;
    virtual ResultCode OXA_CALL TerminateWithExitStatus(uint32_t pid, uint32_t exitStatus) = 0;
    virtual ResultCode OXA_CALL GetFlags(uint32_t pid, uint32_t& flags) = 0;
    virtual ResultCode OXA_CALL UpdateFlags(uint32_t pid, uint32_t firstMask, uint32_t secondMask) = 0;
    virtual ResultCode OXA_CALL IsSystemCriticalProcess(uint32_t pid, bool& critical) = 0;
    virtual ResultCode OXA_CALL TerminateAndWait(uint32_t pid, uint32_t timeoutMs) = 0;
    virtual ResultCode OXA_CALL TerminateWithExitStatusAndWait(uint32_t pid, uint32_t exitStatus,
                                                               uint32_t timeoutMs) = 0;
};

} // namespace zorv
