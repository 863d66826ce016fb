#pragma once

// Binary registry values, through the host's storage service.

#include "utils/component.h"

#include <oxa/system/handle.h>
#include <oxa/system/registry_storage.h>
#include <oxa/util/byte_reader.h>

namespace zorv::helpers {

using StoragePtr = oxa::objptr_t<oxa::IRegistryStorage>;

/// Returns the service's code. Throws when the host has no such service.
ResultCode OpenForReading(oxa::IServiceLocator* locator, const char* keyPath, StoragePtr& storage);

/// Empty when the key does not exist; any other failure is thrown.
StoragePtr OpenIfPresent(oxa::IServiceLocator* locator, const char* keyPath, Where where = Where::current());

/// The error of a key that cannot be opened.
ZorvppException StorageError(ResultCode code, Where where = Where::current()) noexcept;

/// The storage service cannot delete, so that is done on the registry itself: a key below HKEY_LOCAL_MACHINE, open
/// for reading and writing.
oxa::RegistryKey OpenMachineKey(const wchar_t* subkey, Where where = Where::current());

/// What does not exist counts as deleted.
void ThrowIfNotDeleted(LSTATUS status, const char* text, Where where = Where::current());

/// The outcome of reading one value.
class StoredValue {
public:
    StoredValue(oxa::IRegistryStorage& storage, const char* name);

    ResultCode Code() const noexcept { return m_code; }
    bool IsMissing() const noexcept { return m_code == result::FileNotFound || m_code == result::NotFound; }

    /// A value that is merely missing passes.
    void ThrowIfUnreadable(const char* text = nullptr, Where where = Where::current()) const;

    /// None when the read has failed. Throws `std::bad_cast` for a value that is not binary.
    oxa::types::bytes_t Bytes() const;

private:
    oxa::VariantValue m_value{oxa::types::bytes_t()};
    ResultCode m_code;
};

/// Collects the bytes of one value, and writes them in one step.
class RegistryWriter {
public:
    /// Throws when the host has no storage service.
    RegistryWriter(const char* keyPath, oxa::IServiceLocator* locator, const char* valueName);

    void Append(oxa::ByteView bytes) { m_buffer.append(bytes); }
    void Prepend(oxa::ByteView bytes) { m_buffer.insert(m_buffer.begin(), bytes); }

    /// When the flush fails, the value may be the new one all the same.
    void WriteRegistryValue() const;

private:
    std::string m_keyPath;
    std::string m_valueName;
    oxa::objptr_t<oxa::IRegistryStorageFactory> m_factory;
    oxa::types::bytes_t m_buffer;
};

} // namespace zorv::helpers
