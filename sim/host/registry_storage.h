#pragma once

#include "sim/countdown.h"
#include "sim/host/host_object.h"

#include <oxa/system/registry_storage.h>

#include <functional>
#include <string_view>

namespace sim {

/// The host's storage service, over the real HKEY_LOCAL_MACHINE: the library deletes there behind its back.
///
/// As on Windows, no key can be created in a hive that is not loaded. A REG_DWORD reads as a number and any other
/// value as bytes, which lie in `allocator` and so end at a guard page.
class RegistryStorageFactory : public ScopedObject<oxa::IRegistryStorageFactory> {
public:
    explicit RegistryStorageFactory(oxa::IAllocator& allocator) : m_allocator(allocator) {}

    ResultCode OXA_CALL CreateRegistryStorage(const char* keyPath, oxa::IRegistryStorage** storage,
                                              oxa::StorageMode mode) override;

    /// Fails one call, of the factory or of a storage, with `result::AccessDenied`.
    Countdown failure;
    /// Runs at the start of each `CreateRegistryStorage`, on the caller's thread: a host's storage may take its time.
    std::function<void(std::string_view keyPath, oxa::StorageMode mode)> onOpen;
    /// The answer for a value that does not exist.
    std::atomic<ResultCode> missingValue = result::FileNotFound;

private:
    class Storage;

    oxa::IAllocator& m_allocator;
};

} // namespace sim
