#include "application_test.h"

namespace {

using namespace zorv;
using oxa::objptr_t;
using oxa::types::range_t;
using oxa::types::vector_t;
using oxa::types::wstring_t;
using sim::Bytes;
using sim::Words;

class CollectionTest : public ApplicationTest {
protected:
    template <class Interface>
    objptr_t<Interface> Create(uint32_t type) {
        return oxa::query_interface_cast<Interface>(
            Take<ICollection>(factory, &IApplicationCollections::CreateCollection, collection_type::Enum(type)));
    }

    template <class T>
    static range_t<const T> Range(const std::vector<T>& values) {
        return std::span(values);
    }

    template <oxa::InterfaceId Id, class In, class Stored>
    static std::vector<Stored> Elements(const objptr_t<ITypedCollection<Id, In, Stored>>& collection) {
        vector_t<Stored> values(1);
        EXPECT_OK(collection->Get(values));
        return {values.begin(), values.end()};
    }

    objptr_t<IApplicationCollections> factory =
        Take<IApplicationCollections>(Register(), &IApplication0811::GetCollections);
};

TEST_F(CollectionTest, NumbersMakeTheRoundTrip) {
    const auto numbers = Create<IUlongCollection>(3);
    EXPECT_EQ(driver.Requests(0x6a4), Requests{Wire(0x6a4, Words({0x101, 4, 0}).Zeros(16))});
    EXPECT_TRUE(Elements(numbers).empty());
    EXPECT_EQ(driver.Requests(0x6b4).size(), 1u);

    EXPECT_OK(numbers->Set(Range<uint32_t>({1, 2, 3})));
    EXPECT_OK(numbers->Modify(Range<uint32_t>({4, 5}), Range<uint32_t>({2})));
    EXPECT_OK(numbers->Add(7));
    EXPECT_OK(numbers->Remove(4));
    EXPECT_EQ(Elements(numbers), (std::vector<uint32_t>{1, 3, 5, 7}));
    EXPECT_OK(numbers->Match(7));
    EXPECT_CODE(numbers->Match(2), 0x8000004c);
    EXPECT_EQ(host.tracer.Count(300, ""), 0u);

    EXPECT_OK(numbers->Clear());
    EXPECT_TRUE(Elements(numbers).empty());
}

TEST_F(CollectionTest, StringsMakeTheRoundTripIntoTheCallersMemory) {
    const auto strings = Create<IStringCollection>(9);
    const wstring_t longText(std::wstring(3000, L'x'));

    EXPECT_OK(strings->Set(Range<wstring_t>({L"a", L"bc"})));
    EXPECT_EQ(driver.Requests(0x6b0),
              Requests{Wire(0x6b0, Words({0x101, 0x301, 14}).U32(2).Text(L"a").U32(4).Text(L"bc").U32(0))});
    EXPECT_OK(strings->Modify(Range<wstring_t>({longText, L"d"}), Range<wstring_t>({L"a"})));
    EXPECT_OK(strings->Add(nullptr));
    EXPECT_OK(strings->Remove(L"d"));
    EXPECT_OK(strings->Match(L"bc"));
    EXPECT_CODE(strings->Match(L"b"), 0x8000004c);
    EXPECT_CODE(strings->Add(std::wstring(32767, L'y').c_str()), 0x80000046);

    vector_t<wstring_t> values(&host.allocator);
    ASSERT_OK(strings->Get(values));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0] == L"bc" && values[1] == longText.view() && values[2].empty());
    EXPECT_EQ(values.get_allocator(), &host.allocator);
}

TEST_F(CollectionTest, AReplyThatDoesNotAddUpLeavesTheResultEmpty) {
    const auto numbers = Create<IUlongCollection>(1);
    const auto strings = Create<IStringCollection>(5);
    const auto expectRefused = [&](const auto& collection, auto values, uint32_t command, Bytes reply, uint32_t extra) {
        driver.On(command, [=](sim::Exchange& exchange) {
            const HRESULT hr = exchange.Reply(reply);
            exchange.returned += SUCCEEDED(hr) ? extra : 0;
            return hr;
        });
        values.resize(1);
        EXPECT_CODE(collection->Get(values), 0x8000005c) << reply;
        EXPECT_TRUE(values.empty());
    };

    expectRefused(numbers, vector_t<uint32_t>(), 0x6b4, Words({1}).U16(2), 0);
    expectRefused(numbers, vector_t<uint32_t>(), 0x6b4, Words({1}), 4);
    for (const Bytes& tail : {Words({4}).Text(L"b"), Words({0xfffffffc}), Bytes(3)})
        expectRefused(strings, vector_t<wstring_t>(), 0x6b3, Words({2}).Text(L"a").Append(tail), 0);

    vector_t<uint32_t> values;
    driver.Fail(0x6b4, E_ACCESSDENIED, 1);
    EXPECT_CODE(numbers->Get(values), 0x80000040);
    driver.Fail(0x6b4, E_ACCESSDENIED, 1, 1);
    EXPECT_CODE(numbers->Get(values), 0x80000045);
}

TEST_F(CollectionTest, APersistentCollectionOutlivesItsHandleUntilItIsDeleted) {
    const auto type = collection_type::ProcessIds;
    auto collection = Take<ICollection>(factory, &IApplicationCollections::CreatePersistentCollection, Guid, type);
    EXPECT_OK(oxa::query_interface_cast<IUlongCollection>(collection)->Add(7));
    EXPECT_OK(collection->Save());
    collection.reset();
    EXPECT_EQ(driver.Requests(0x6aa), Requests{Wire(0x6aa, Words({0x101, 0x301}))});
    EXPECT_EQ(collections.OpenCount(), 0u);

    ASSERT_OK(factory->OpenCollection(Guid, type, collection.put()));
    EXPECT_OK(oxa::query_interface_cast<IUlongCollection>(collection)->Match(7));
    EXPECT_OK(factory->DeletePersistentCollection(Guid));
    EXPECT_TRUE(oxa::Failed(factory->OpenCollection(Guid, type, collection.put())));
}

TEST_F(CollectionTest, AFailedCreationGivesTheDriversCollectionBack) {
    objptr_t<ICollection> collection;
    EXPECT_CODE(factory->CreateCollection(collection_type::Enum(10), collection.put()), 0x8000004b);
    EXPECT_EQ(driver.Requests(0x6a4), Requests{});

    for (const uint32_t type : {0, 2})
        EXPECT_CODE(factory->CreateCollection(collection_type::Enum(type), collection.put()), 0x8000004b);
    host.allocator.failure.Arm(1);
    EXPECT_CODE(factory->CreateCollection(collection_type::ProcessIds, collection.put()), 0x80000041);

    EXPECT_EQ(driver.Requests(0x6a8).size(), 3u);
    EXPECT_EQ(collections.OpenCount(), 0u);
}

TEST_F(CollectionTest, ACollectionKeepsItsApplicationAndTracesAFailedRelease) {
    auto numbers = Create<IUlongCollection>(4);
    factory.reset();
    EXPECT_OK(numbers->Add(1));

    sim::Driver::Handler release;
    release = driver.On(0x6a8, [&](sim::Exchange& exchange) { return release(exchange), E_FAIL; });
    numbers.reset();
    EXPECT_TRUE(host.tracer.Has(300, "QRT_ReleaseCollection failed. res = 80004005 m_appId = 257 m_id = 769"));
    EXPECT_EQ(driver.Commands().back(), 0x3ebu);
}

} // namespace
