#pragma once

// The rules that decide which images and which boot drivers may load, and the early-launch driver's journal.
//
// A rule set is edited in memory, by one thread at a time, and stored as a whole. Nothing orders the commits of
// different sets: commit one at a time. Verdicts are the drivers'; the library carries them unchanged.

#include <oxa/rtl/string.h>
#include <oxa/rtl/types.h>
#include <oxa/rtl/vector.h>
#include <zorv/result.h>

#include <cstddef>

namespace zorv {

/// Rules of different ids never match each other, even where the ids stand for one algorithm.
namespace hash_algorithm {

constexpr uint32_t BareMd5 = 3; ///< image-load rules only
constexpr uint32_t BareSha1 = 4;
constexpr uint32_t Md5 = 0x8003;
constexpr uint32_t Sha1 = 0x8004;
constexpr uint32_t Sha256 = 0x800c;
constexpr uint32_t Sha384 = 0x800d;
constexpr uint32_t Sha512 = 0x800e;

} // namespace hash_algorithm

struct HashInfo {
    uint32_t algorithm = 0;
    oxa::types::bytes_t hash;
};
static_assert(sizeof(HashInfo) == 20 && offsetof(HashInfo, hash) == 4);

/// A list of rules. Of several rules for one key the oldest counts; a key without a rule gives `result::NotFound`.
template <class Key, class VerdictEnum>
struct IRuleList : oxa::IObject {
    using Verdict = oxa::enum_value_t<VerdictEnum>;

    virtual ResultCode OXA_CALL Lookup(Key key, Verdict& verdict) = 0;
    /// Removes the one rule that `Lookup` finds.
    virtual ResultCode OXA_CALL Delete(Key key) = 0;
    virtual ResultCode OXA_CALL Add(Key key, Verdict verdict) = 0;
};

/// `Add` gives `result::Unspecified` for an unknown algorithm and for a hash that has not the algorithm's length.
/// The rule keeps its copy of the hash in the allocator of the caller's.
template <class VerdictEnum>
using IHashRuleList = IRuleList<const HashInfo&, VerdictEnum>;

/// What the two kinds of rule sets begin with.
struct IRuleSet : oxa::IObject {
    /// The client's own value, stored with the rules. It is 0 in a new set.
    virtual ResultCode OXA_CALL GetValueA(uint64_t& value) = 0;
    virtual ResultCode OXA_CALL SetValueA(const uint64_t& value) = 0;
    /// When the set was first made, in seconds since 1970-01-01 UTC. It is stored with the rules.
    virtual ResultCode OXA_CALL GetValueB(uint64_t& value) = 0;
    /// Removes the rules and keeps the two values.
    virtual ResultCode OXA_CALL Clear() = 0;
    /// Replaces the stored rules. After a failure the store holds all the old rules or all the new. A set without
    /// rules stores nothing, not even its two values.
    virtual ResultCode OXA_CALL CommitChanges() = 0;
};

namespace image_load_filter {

namespace verdict {
enum Enum : uint32_t {};
}

using zorv::HashInfo;

struct IHashFilterSet : IHashRuleList<verdict::Enum> {
    static constexpr oxa::InterfaceId Id = 0x311bebe8;
};

/// A commit also makes the driver reload its database.
struct IFilterSet : IRuleSet {
    static constexpr oxa::InterfaceId Id = 0xea0cb76c;
    virtual ResultCode OXA_CALL GetHashFilters(IHashFilterSet** filters) = 0;
};

/// `class_id::ImageLoadDatabaseManager`.
struct IDatabaseManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xb4518a1c;
    /// A new set with the stored rules. A database that cannot be read is a failure. A damaged one is not: the set
    /// has the rules in front of the damage, and its commit repairs the database.
    virtual ResultCode OXA_CALL CreateDatabase(IFilterSet** set) = 0;
};

/// `class_id::ImageLoadOperationManager`. The driver defines the two words of the mode.
struct IOperationManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x0f9db7f7;
    virtual ResultCode OXA_CALL GetOperationMode(uint32_t& first, uint32_t& second) = 0;
    virtual ResultCode OXA_CALL SetOperationMode(uint32_t first, uint32_t second) = 0;
};

} // namespace image_load_filter

namespace driver_load_filter {

namespace verdict {
enum Enum : uint32_t {};
}

using zorv::HashInfo;

struct IHashFilterSet : IHashRuleList<verdict::Enum> {
    static constexpr oxa::InterfaceId Id = 0x85c744fe;
};

/// Case does not count, and a null name is the empty one. A name of more than 32767 characters gives
/// `result::InvalidArgument`.
struct INameFilterSet : IRuleList<const wchar_t*, verdict::Enum> {
    static constexpr oxa::InterfaceId Id = 0x2c5cff5e;
};

/// The early-launch driver reads what was committed at the next boot. A commit without one-time rules leaves the
/// stored ones as they are. Once the hive is unloaded a commit gives `result::InvalidState`. Within one process, a
/// commit and a read of the store see each other whole; other processes are not kept out.
struct IFilterSet : IRuleSet {
    static constexpr oxa::InterfaceId Id = 0x266b432a;
    virtual ResultCode OXA_CALL GetHashFilters(IHashFilterSet** filters) = 0;
    virtual ResultCode OXA_CALL GetOneTimeHashFilters(IHashFilterSet** filters) = 0;
    /// Its names begin with "\SystemRoot" or are kernel paths inside the Windows directory; any other gives
    /// `result::InvalidArgument`, and so does one with a "." or ".." component or one that ends in a dot or a space.
    virtual ResultCode OXA_CALL GetOneTimeFileNameFilters(INameFilterSet** filters) = 0;
    virtual ResultCode OXA_CALL GetOneTimeServiceFilters(INameFilterSet** filters) = 0;
};

/// `class_id::DriverLoadFilterManager`. Unless the early-launch hive is loaded already, the manager loads it, which
/// takes the backup and restore privileges, and unloads it with its last reference. Keep the manager for as long as
/// its sets are to be committed.
struct IFilterManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x26b07cd9;
    /// A new set with the stored rules. A damaged store is a failure; an unloaded hive gives `result::InvalidState`.
    virtual ResultCode OXA_CALL GetActiveFilterSet(IFilterSet** set) = 0;
    virtual ResultCode OXA_CALL CreateNewFilterSet(IFilterSet** set) = 0;
};

namespace event_type {
enum Enum : uint32_t {
    Other0 = 0,
    FilterSetLoad = 1,
    Action = 2,
    Other3 = 3,
};
}

/// The driver defines the fields of both records.
struct ActionInformation {
    uint32_t value = 0;
    oxa::types::bytes_t data;
    oxa::types::wstring_t firstText;
    oxa::types::wstring_t secondText;
    uint64_t longValue = 0;
};
static_assert(sizeof(ActionInformation) == 96 && offsetof(ActionInformation, longValue) == 88);

struct FilterSetInformation {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
};
static_assert(sizeof(FilterSetInformation) == 12);

/// `class_id::DriverLoadJournal`: the journal as it was when the object was created, for any number of threads.
/// A missing or damaged journal fails the creation. An index past the end gives `result::InvalidIndex`.
struct IJournal : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x29d0aebb;
    virtual ResultCode OXA_CALL GetDigestValue(uint64_t& value) = 0;
    virtual uint32_t OXA_CALL GetEntryCount() = 0;
    virtual ResultCode OXA_CALL GetEntryType(uint32_t index, oxa::enum_value_t<event_type::Enum>& type) = 0;
    /// Neither of these checks the entry's type: ask for it first. A failure may leave the record partly filled.
    virtual ResultCode OXA_CALL GetActionEntry(uint32_t index, ActionInformation& action) = 0;
    virtual ResultCode OXA_CALL GetFilterSetLoadEntry(uint32_t index, FilterSetInformation& load) = 0;
};

} // namespace driver_load_filter
} // namespace zorv
