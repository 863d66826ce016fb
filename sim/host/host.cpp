#include "sim/host/host.h"

#include <zorv/class_ids.h>

#include <sstream>

namespace sim {
namespace {

struct SharedClass {
    oxa::ClassId classId;
    std::initializer_list<oxa::InterfaceId> interfaces;
};

/// The classes that the library's objects look up in their locator.
const SharedClass SharedClasses[] = {
    {zorv::class_id::DriverConnection, {0xaeb57efe}},
    {zorv::class_id::ApplicationFactory, {0x4b777a52, 0x42c13679, 0x15995d87, 0x629e6d11}},
    {zorv::class_id::FileNameMapper, {0x32dda863, 0xade4a113}},
    {zorv::class_id::SubscriberList, {0x9415389a, 0xf9482691}},
    {zorv::class_id::DeviceManager, {0x78c8b2c9}},
    {zorv::class_id::ProcessTools, {0x80b0d975}},
    {zorv::class_id::BsodAssert, {0x9e541d6c, 0x7aa0425c}},
};

} // namespace

Host::Host(const Library& library) : locator(library) {
    locator.Publish(oxa::IAllocator::Id, allocator);
    locator.Publish(oxa::ITracer::Id, tracer);
    locator.Publish(oxa::IObjectProvider::Id, objectProvider);
    locator.Publish(oxa::IThreadManager::Id, threadManager);
    locator.Publish(oxa::IEnvironmentExpander::Id, environment);
    locator.Publish(oxa::IObjectFactoryRegistry::Id, *threadPools.Identity());
    locator.Publish(oxa::IUpdateSubscription::Id, updates);
    for (const oxa::InterfaceId id : {oxa::IFileStreamFactory::Id, oxa::IMetaInfoProvider::Id,
                                      oxa::IStorageReaderFactory::Id, oxa::IDeserializer::Id})
        locator.Publish(id, *configuration.Identity());
    locator.Publish(oxa::IRegistryStorageFactory::Id, registry);

    // An installation whose configuration knows this Windows, and no service to hook.
    zorv::ConfigurationData hooks;
    hooks.systems.push_back(CurrentSystem(1));
    environment.Set(L"Data", L"C:\\HostData");
    configuration.Store(L"C:\\HostData\\zorvpp.xms", std::move(hooks));

    for (const SharedClass& shared : SharedClasses) {
        for (const oxa::InterfaceId id : shared.interfaces)
            locator.PublishClass(id, shared.classId);
    }
}

void Host::Check(ResultCode code) const {
    if (oxa::Failed(code))
        throw std::runtime_error((std::ostringstream() << "no object: 0x" << std::hex << code << "\n"
                                                       << tracer.Text())
                                     .str());
}

} // namespace sim
