#include "interception/collection.h"

#include "driver_client/collection_requests.h"
#include "driver_client/request.h"
#include "utils/driver_component.h"

#include <oxa/util/scope_exit.h>

namespace zorv {
namespace {

using oxa::ByteView;
using oxa::types::bytes_t;
using oxa::types::range_t;

template <class T>
T InsideReply(std::optional<T> field) {
    if (!field)
        throw ZorvppException(result::InvalidSize);
    return *field;
}

// What the two kinds of collection differ in.

struct Numbers {
    using Interface = IUlongCollection;
    using In = uint32_t;
    using Stored = uint32_t;

    static constexpr auto Set = QRT_UlongCollectionSet;
    static constexpr auto Modify = QRT_UlongCollectionModify;
    static constexpr auto Get = QRT_UlongCollectionGet;

    static ByteView Element(const In& value) noexcept { return oxa::BytesOf(value); }
    static void Append(bytes_t& list, Stored value) { list.append(oxa::BytesOf(value)); }
    static Stored Read(oxa::ByteReader& list, oxa::IAllocator*) { return InsideReply(list.Read<uint32_t>()); }
};

struct Strings {
    using Interface = IStringCollection;
    using In = const wchar_t*;
    using Stored = oxa::types::wstring_t;

    static constexpr auto Set = QRT_StringCollectionSet;
    static constexpr auto Modify = QRT_StringCollectionModify;
    static constexpr auto Get = QRT_StringCollectionGet;

    static ByteView Element(In value) {
        const qrt::WideText text(value ? value : L"");
        ThrowIfFailed(text.status);
        return oxa::ViewBytes(text.characters, text.size);
    }

    static void Append(bytes_t& list, const Stored& value) {
        const uint32_t size = value.size() * sizeof(wchar_t);
        list.append(oxa::BytesOf(size));
        list.append(oxa::ViewBytes(value.data(), size));
    }

    static Stored Read(oxa::ByteReader& list, oxa::IAllocator* allocator) {
        const ByteView characters = InsideReply(list.Take(InsideReply(list.Read<uint32_t>())));
        Stored value(allocator);
        value.resize(characters.size() / sizeof(wchar_t));
        std::memcpy(value.data(), characters.data(), value.size() * sizeof(wchar_t));
        return value;
    }
};

template <class Kind>
class Collection : public DriverComponent<oxa::Generations<typename Kind::Interface, ICollection>> {
    using Base = DriverComponent<oxa::Generations<typename Kind::Interface, ICollection>>;
    using Base::Boundary;
    using Base::Context;
    using Base::Tracer;
    using In = typename Kind::In;
    using Stored = typename Kind::Stored;

public:
    /// Takes over the duty to release the driver's collection.
    Collection(oxa::IServiceLocator* locator, IApplication0811& application, qrt::CollectionKey key)
        : Base(locator), m_application(&application), m_key(key) {}

    ~Collection() {
        if (const HRESULT hr = QRT_ReleaseCollection(Context(), m_key); FAILED(hr)) {
            ZORV_TRACE(Error) << "QRT_ReleaseCollection failed. res = " << std::hex << hr << std::dec
                              << " m_appId = " << m_key.appId << " m_id = " << m_key.id;
        }
    }

    ResultCode OXA_CALL Clear() override {
        return Boundary([&] { ThrowIfFailed(QRT_ClearCollection(Context(), m_key)); });
    }

    ResultCode OXA_CALL Save() override {
        return Boundary([&] { ThrowIfFailed(QRT_SaveCollection(Context(), m_key)); });
    }

    ResultCode OXA_CALL GetId(uint32_t* id) override { return HandOut(m_key.id, id); }

    ResultCode OXA_CALL Match(In value) override {
        return Boundary([&] {
            const HRESULT hr = QRT_CollectionMatch(Context(), m_key, Kind::Element(value));
            if (hr == qrt::NotFound)
                return result::NotFound;
            ThrowIfFailed(hr);
            return result::Ok;
        });
    }

    ResultCode OXA_CALL Add(In value) override {
        return Boundary([&] { ThrowIfFailed(QRT_CollectionAdd(Context(), m_key, Kind::Element(value))); });
    }

    ResultCode OXA_CALL Remove(In value) override {
        return Boundary([&] { ThrowIfFailed(QRT_CollectionRemove(Context(), m_key, Kind::Element(value))); });
    }

    ResultCode OXA_CALL Set(const range_t<const Stored>& values) override {
        return Boundary([&] { ThrowIfFailed(Kind::Set(Context(), m_key, ListOf(values))); });
    }

    ResultCode OXA_CALL Modify(const range_t<const Stored>& added, const range_t<const Stored>& removed) override {
        return Boundary([&] { ThrowIfFailed(Kind::Modify(Context(), m_key, ListOf(added), ListOf(removed))); });
    }

    ResultCode OXA_CALL Get(oxa::types::vector_t<Stored>& values) override {
        return Boundary([&] {
            values.clear();
            const bytes_t list = FetchList();
            oxa::types::vector_t<Stored> fetched(values.get_allocator());
            for (oxa::ByteReader reader(list); !reader.AtEnd();)
                fetched.push_back(Kind::Read(reader, values.get_allocator()));
            values.swap(fetched);
        });
    }

private:
    static bytes_t ListOf(const range_t<const Stored>& values) {
        bytes_t list;
        for (const Stored& value : values)
            Kind::Append(list, value);
        return list;
    }

    bytes_t FetchList() const {
        uint32_t size = 0;
        const HRESULT probe = Kind::Get(Context(), m_key, {}, &size);
        if (SUCCEEDED(probe) && size == 0)
            return {};
        if (probe != qrt::InsufficientBuffer)
            throw ZorvppException(result::Unexpected);

        bytes_t list(size);
        ThrowIfFailed(Kind::Get(Context(), m_key, list, &size));
        list.resize(InsideReply(oxa::Slice(list, 0, size)).size());
        return list;
    }

    oxa::objptr_t<IApplication0811> m_application;
    qrt::CollectionKey m_key;
};

uint32_t ConvertCollectionType(CollectionType type) {
    if (type.value > collection_type::Last)
        throw ZorvppException(result::Unspecified) << "Convert: Invalid collection type";
    return type.value + 1;
}

oxa::objptr_t<ICollection> CreateCollectionObject(IApplication0811& application, oxa::IServiceLocator* locator,
                                                  CollectionType type, qrt::CollectionKey key) {
    constexpr uint32_t NumberTypes[] = {1, collection_type::ProcessIds, 4};

    if (std::ranges::count(NumberTypes, type.value) != 0)
        return CreateInstance<Collection<Numbers>, IUlongCollection>(locator, application, key);
    if (type.value >= collection_type::FirstString)
        return CreateInstance<Collection<Strings>, IStringCollection>(locator, application, key);
    throw ZorvppException(result::Unspecified) << "CreateCollection: Invalid collection type";
}

oxa::objptr_t<ICollection> Bind(decltype(QRT_CreateCollection)& request, IApplication0811& application,
                                oxa::IServiceLocator* locator, QRT_CLIENT_CONTEXT* context, CollectionType type,
                                const oxa::guid_t* persistentId) {
    const uint32_t driverType = ConvertCollectionType(type);
    qrt::CollectionKey key;
    ThrowIfError(application.GetApplicationId(&key.appId));
    ThrowIfFailed(request(context, key.appId, driverType, persistentId, &key.id));

    oxa::ScopeExit giveBack([&] { QRT_ReleaseCollection(context, key); });
    auto collection = CreateCollectionObject(application, locator, type, key);
    giveBack.Dismiss();
    return collection;
}

} // namespace

oxa::objptr_t<ICollection> CreateDriverCollection(IApplication0811& application, oxa::IServiceLocator* locator,
                                                  QRT_CLIENT_CONTEXT* context, CollectionType type,
                                                  const oxa::guid_t* persistentId) {
    return Bind(QRT_CreateCollection, application, locator, context, type, persistentId);
}

oxa::objptr_t<ICollection> OpenDriverCollection(IApplication0811& application, oxa::IServiceLocator* locator,
                                                QRT_CLIENT_CONTEXT* context, CollectionType type,
                                                const oxa::guid_t& persistentId) {
    return Bind(QRT_OpenCollection, application, locator, context, type, &persistentId);
}

} // namespace zorv
