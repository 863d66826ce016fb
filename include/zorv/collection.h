#pragma once

// Sets of numbers or of strings that the driver keeps for an application. The objects hold no copy of the elements:
// every call asks the driver, from whichever thread makes it.

#include <oxa/rtl/string.h>
#include <oxa/rtl/types.h>
#include <oxa/rtl/vector.h>
#include <zorv/result.h>

namespace zorv {

namespace collection_type {

/// The driver knows the types 0 to 9. Types 1, 3 and 4 hold numbers and 5 to 9 strings; 0 and 2 cannot be used here.
enum Enum : uint32_t {
    ProcessIds = 3,
    FirstString = 5,
    Last = 9,
};

} // namespace collection_type

using CollectionType = oxa::enum_value_t<collection_type::Enum>;

/// The last reference releases the driver's collection. Until then it keeps its application registered.
struct ICollection : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x08e8559a;
    virtual ResultCode OXA_CALL Clear() = 0;
    /// Asks the driver to keep a persistent collection across restarts.
    virtual ResultCode OXA_CALL Save() = 0;
    virtual ResultCode OXA_CALL GetId(uint32_t* id) = 0;
};

template <oxa::InterfaceId TypedId, class In, class Stored>
struct ITypedCollection : ICollection {
    static constexpr oxa::InterfaceId Id = TypedId;
    /// `result::NotFound` when the collection lacks the value.
    virtual ResultCode OXA_CALL Match(In value) = 0;
    virtual ResultCode OXA_CALL Add(In value) = 0;
    virtual ResultCode OXA_CALL Remove(In value) = 0;
    /// Replaces all elements.
    virtual ResultCode OXA_CALL Set(const oxa::types::range_t<const Stored>& values) = 0;
    virtual ResultCode OXA_CALL Modify(const oxa::types::range_t<const Stored>& added,
                                       const oxa::types::range_t<const Stored>& removed) = 0;
    /// A failure leaves `values` empty.
    virtual ResultCode OXA_CALL Get(oxa::types::vector_t<Stored>& values) = 0;
};

using IUlongCollection = ITypedCollection<0x9aaad352, uint32_t, uint32_t>;
/// A null value is the empty string.
using IStringCollection = ITypedCollection<0x60527f28, const wchar_t*, oxa::types::wstring_t>;

/// Query a new collection for the interface of its type. A type without one gives `result::Unspecified`.
struct IApplicationCollections : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xff7208e2;
    virtual ResultCode OXA_CALL CreateCollection(CollectionType type, ICollection** collection) = 0;
    /// The collection outlives its last reference, until it is deleted.
    virtual ResultCode OXA_CALL CreatePersistentCollection(const oxa::guid_t& id, CollectionType type,
                                                           ICollection** collection) = 0;
    virtual ResultCode OXA_CALL DeletePersistentCollection(const oxa::guid_t& id) = 0;
    virtual ResultCode OXA_CALL OpenCollection(const oxa::guid_t& id, CollectionType type,
                                               ICollection** collection) = 0;
};

/// The processes that a filter is limited to, or leaves out. A change takes effect at once, in submitted filters too.
struct IPidList : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xe5b5b019;
    virtual ResultCode OXA_CALL Add(uint32_t processId) = 0;
    virtual ResultCode OXA_CALL Remove(uint32_t processId) = 0;
    /// Does nothing.
    virtual ResultCode OXA_CALL Reserved() = 0;
    virtual ResultCode OXA_CALL Clear() = 0;
    /// `result::False` when the list lacks the process.
    virtual ResultCode OXA_CALL Contains(uint32_t processId) = 0;
};

/// The same slots under a second id.
struct IPidList2 : IPidList {
    static constexpr oxa::InterfaceId Id = 0x7e5ba37d;
};

/// What a pid list gives for interface id 0. While it has no collection, its calls give `result::NotInitialized`.
struct IPidListCollectionAccess : oxa::IObject {
    virtual ResultCode OXA_CALL GetCollection(ICollection** collection) = 0;
    /// Takes a collection of numbers, or null. No other thread may use the list meanwhile.
    virtual ResultCode OXA_CALL SetCollection(oxa::IObject* collection) = 0;
};

} // namespace zorv
