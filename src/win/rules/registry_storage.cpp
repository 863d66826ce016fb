#include "rules/registry_storage.h"

namespace zorv::helpers {

ResultCode OpenForReading(oxa::IServiceLocator* locator, const char* keyPath, StoragePtr& storage) {
    const auto factory = GetInterface<oxa::IRegistryStorageFactory>(locator);
    return factory->CreateRegistryStorage(keyPath, storage.put(), oxa::StorageMode::Read);
}

StoragePtr OpenIfPresent(oxa::IServiceLocator* locator, const char* keyPath, Where where) {
    StoragePtr storage;
    const ResultCode code = OpenForReading(locator, keyPath, storage);
    if (code == result::FileNotFound)
        return {};
    ThrowIfError(code, "CreateRegistryStorage failed", where);
    return storage;
}

ZorvppException StorageError(ResultCode code, Where where) noexcept {
    return ZorvppException(code, where) << "Failed to create registry storage. ";
}

oxa::RegistryKey OpenMachineKey(const wchar_t* subkey, Where where) {
    oxa::RegistryKey key;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ | KEY_WRITE, key.Put());
    if (status != ERROR_SUCCESS) {
        throw ZorvppException(oxa::Win32ErrorToResult(status), where)
            << "HRESULT = 0x" << oxa::MakeHexFormat(status) << ". Failed to open HKLM";
    }
    return key;
}

void ThrowIfNotDeleted(LSTATUS status, const char* text, Where where) {
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        throw ZorvppException(result::Unspecified, where) << text << ". HRESULT: " << status;
}

StoredValue::StoredValue(oxa::IRegistryStorage& storage, const char* name)
    : m_code(storage.GetValue(name, m_value, 0)) {}

void StoredValue::ThrowIfUnreadable(const char* text, Where where) const {
    if (!IsMissing())
        ThrowIfError(m_code, text, where);
}

oxa::types::bytes_t StoredValue::Bytes() const {
    return Failed(m_code) ? oxa::types::bytes_t() : oxa::VariantCastToByteVector(m_value);
}

RegistryWriter::RegistryWriter(const char* keyPath, oxa::IServiceLocator* locator, const char* valueName)
    : m_keyPath(keyPath), m_valueName(valueName), m_factory(GetInterface<oxa::IRegistryStorageFactory>(locator)) {}

void RegistryWriter::WriteRegistryValue() const {
    StoragePtr storage;
    ResultCode code = m_factory->CreateRegistryStorage(m_keyPath.c_str(), storage.put(), oxa::StorageMode::Write);
    if (Failed(code))
        throw StorageError(code) << "Registry key: " << m_keyPath;

    const oxa::VariantValue value(m_buffer);
    code = storage->SetValue(m_valueName.c_str(), value, 0);
    if (Failed(code))
        throw ZorvppException(code) << "Failed to set registry value. Registry value: " << m_valueName;

    ThrowIfError(storage->Flush(), "Registry Flush failed");
}

} // namespace zorv::helpers
