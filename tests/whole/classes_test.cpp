#include "support/blobs.h"
#include "support/interception_test.h"

#include "sim/windows/registry.h"

#include <ranges>

namespace {

using ObjectPtr = oxa::objptr_t<oxa::IObject>;

struct PublishedClass {
    const char* name;
    oxa::ClassId id;
    /// The ids that each of the object's interface pointers answers, those of the primary one first.
    std::vector<std::vector<oxa::InterfaceId>> pointers;
};

const PublishedClass Classes[] = {
    {"DriverConnection", 0xf86b3ca9, {{0xaeb57efe}, {0xd5166824}}},
    {"ProcessManager", 0x6ceadb73, {{0x476789db}}},
    {"ApplicationFactory", 0xbc379f9e, {{0x4b777a52}, {0x42c13679, 0x15995d87}, {0x629e6d11}}},
    {"DriverRequestSet", 0x8a95a7d5, {{0x45f15fe9}}},
    {"FileNameMapper", 0x16626bd1, {{0x32dda863}, {0xade4a113}}},
    {"ProcessTools", 0x623b737a, {{0x3f639c0c, 0x4864ac9a, 0x80b0d975, 0xa10709af, 0xd9f0a1b5}}},
    {"FileFactory", 0x6dc3a406, {{0x48100a53, 0x5e5d84c0, 0xad5668b3}}},
    {"VolumeManager", 0xad67d995, {{0x036bdb43}}},
    {"DeviceManager", 0xac601ec8, {{0x78c8b2c9}}},
    {"DiskManager", 0x02f582f5, {{0x32812ce3}}},
    {"FilterManager", 0x2d74a2da, {{0x26b07cd9}}},
    {"Journal", 0x7e3bfa52, {{0x29d0aebb}}},
    {"InputManager", 0x353f5410, {{0xd205e38e}}},
    {"MouseDataProvider2", 0xc48ced29, {{0x297fd423}}},
    {"MouseManager", 0x488a8d25, {{0xff8f597e}}},
    {"SecureTouch", 0x0bb6d5a4, {{0xc17f5f89}}},
    {"DeviceInstancePathParser", 0xed7f4361, {{0xd212fe6c}}},
    {"RegistryKeyNameMapper", 0xb267ae78, {{0x2f363b47}}},
    {"SystemBootMonitor", 0xb7fd0b7e, {{0xca2e0bb4}, {0x96bec59c}}},
    {"EncryptionLibrary", 0x7cc319e8, {{0x01101922}}},
    {"FileLockManager", 0x37547687, {{0x121f1be4}}},
    {"WhitelistManager", 0xc5d7e0ae, {{0x0fe1d685}}},
    {"FdeProtection", 0x2160fc51, {{0x6e48e5c7}}},
    {"EncryptedFileFactory", 0x5ed2a7ba, {{0xc4d59b41}}},
    {"EncryptedFileAccessModeManager", 0xadf0721b, {{0xcc2416d8}}},
    {"BsodAssertImpl", 0x55005a23, {{0x9e541d6c}, {0x7aa0425c}}},
    {"DatabaseManager", 0x745491ab, {{0xb4518a1c}}},
    {"OperationManager", 0x5a5894c3, {{0x0f9db7f7}}},
    {"FileIdReader", 0x521b8c3d, {{0x0a4c6c0c}}},
    {"FileInterceptor", 0x1cf30c89, {{0x39b861ea}}},
    {"FileMonitor088", 0xa372400f, {{0x87cd83bd}}},
    {"DriverCapabilities", 0xe6f70dda, {{0x5d3cdf15}}},
    {"SubscriberList", 0x203c7ef6, {{0x9415389a}, {0xf9482691}}},
};
static_assert(std::extent_v<decltype(Classes)> == 33);

/// A machine on which every class can be created.
class ClassesTest : public InterceptionTest {
protected:
    ClassesTest() {
        using namespace blobs;
        host.environment.Set(L"SystemRoot", systemRoot.Path());
        journal.Fill({{"Digest", Digest(1)}, {"Block0", Block(2, Action().Append(Element(0)))}});
    }

    oxa::ResultCode Create(const PublishedClass& row, oxa::InterfaceId id, ObjectPtr& object) {
        return host.locator.CreateInstance(row.id, id, object.put_void());
    }

    static ObjectPtr Query(const ObjectPtr& object, oxa::InterfaceId id) {
        ObjectPtr answer;
        const oxa::ResultCode code = object->QueryInterface(id, answer.put_void());
        EXPECT_CODE(code, answer ? 0 : 0x80000001);
        return answer;
    }

    /// Every id of the class gives its pointer, and no id of another class gives any.
    static void ExpectPointers(const PublishedClass& row, const ObjectPtr& object) {
        std::set<oxa::IObject*> pointers;
        for (const auto& ids : row.pointers) {
            const ObjectPtr pointer = Query(object, ids.front());
            EXPECT_TRUE(pointer && pointers.insert(pointer.get()).second) << std::hex << ids.front();
            for (const oxa::InterfaceId id : ids)
                EXPECT_EQ(Query(object, id).get(), pointer.get()) << std::hex << id;
        }
        EXPECT_EQ(Query(object, 0).get(), Query(object, row.pointers[0][0]).get());

        for (const PublishedClass& other : Classes) {
            for (const oxa::InterfaceId id : other.pointers | std::views::join)
                EXPECT_TRUE(&other == &row || !Query(object, id)) << std::hex << id;
        }
    }

    void ExpectNothingLeft() {
        EXPECT_TRUE(library.CanUnload());
        EXPECT_EQ(host.allocator.LiveBlocks(), 0u);
        EXPECT_EQ(heap.LiveBlocks(), 0u);
        EXPECT_EQ(handles.OpenHandles(), 0u);
        EXPECT_EQ(sim::liveCountedObjects, 0);
        EXPECT_EQ(host.threadManager.RunningThreads(), 0u);
        EXPECT_FALSE(sim::SystemRoot::IsHiveLoaded());
        for (const auto ports = driver.Ports(); m_closedPorts < ports.size(); ++m_closedPorts)
            EXPECT_FALSE(ports[m_closedPorts]->IsOpen());
    }

    sim::SystemRoot systemRoot;
    sim::ScopedKey journal{R"(System\CurrentControlSet\Services\edrun\Parameters\Journal)"};

private:
    size_t m_closedPorts = 0;
};

TEST_F(ClassesTest, EachIsCreatedForEachOfItsInterfaces) {
    for (const PublishedClass& row : Classes) {
        SCOPED_TRACE(row.name);
        ObjectPtr object;
        for (const oxa::InterfaceId id : row.pointers | std::views::join) {
            SCOPED_TRACE(testing::PrintToString(Code(id)));
            ASSERT_OK(Create(row, id, object));
            EXPECT_EQ(Query(object, id).get(), object.get());
            ExpectPointers(row, object);
        }
        ASSERT_OK(Create(row, 0, object));
        EXPECT_EQ(Query(object, row.pointers[0][0]).get(), object.get());
        EXPECT_CODE(Create(row, 0x80077a33, object), 0x80000001);
        EXPECT_FALSE(object);
    }
    host.locator.ReleaseSharedObjects();
    ExpectNothingLeft();
}

// The shared objects that a class needs are made and released with it, so their calls fail too. A failure may also hit
// a message loop or the release, and then the creation succeeds.
TEST_F(ClassesTest, EachSurvivesTheFailureOfAnyAllocationOrRequest) {
    const std::pair<const char*, sim::Countdown*> sources[] = {
        {"host allocator", &host.allocator.failure}, {"heap", &heap.failure}, {"driver", &driver.failure}};

    for (const auto& [source, countdown] : sources) {
        SCOPED_TRACE(source);
        uint32_t refusals = 0;
        for (const PublishedClass& row : Classes) {
            SCOPED_TRACE(row.name);
            FailEachInTurn(*countdown, [&, countdown = countdown] {
                const size_t registered = applications.Registered().size();
                host.tracer.Clear();

                ObjectPtr object;
                const bool created = Create(row, 0, object) == 0;
                EXPECT_EQ(created, bool{object});
                EXPECT_TRUE(created || countdown->HasStruck());
                refusals += !created;

                object.reset();
                host.locator.ReleaseSharedObjects();
                ExpectNothingLeft();
                // Only the failure of its unregistration may leave an application in the driver.
                if (!created || countdown != &driver.failure) {
                    EXPECT_EQ(applications.Registered().size(), registered);
                }
                if (HasFailure())
                    countdown->Arm(0);
            });
            ASSERT_FALSE(HasFailure());
        }
        EXPECT_GT(refusals, 0u);
    }
}

} // namespace
