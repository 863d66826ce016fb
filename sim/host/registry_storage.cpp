/*
 * Serves registry storages from the real registry, with failures that can be injected. The factory
 * checks the path, opens or creates the key and moves it into a `Storage`. Each call of a storage
 * then passes through `Serve`, which asks the factory's countdown first and turns a lack of memory
 * into a result. Storages refer to their factory for the countdown, the allocator and the answer
 * for missing values, so it must outlive them.
 */
#include "sim/host/registry_storage.h"

#include "sim/bytes.h"

#include <oxa/system/handle.h>

namespace sim {
namespace {

using oxa::Win32ErrorToResult;

/// Whether the first key of `subkey`, which only loading a hive can make, exists.
bool IsHiveLoaded(std::string_view subkey) {
    // For "SOFTWARE\A\B" this is "SOFTWARE". Without a backslash `find` gives `npos`, and the
    // whole name is taken. The copy supplies the terminator that the system call needs.
    const std::string hive(subkey.substr(0, subkey.find('\\')));
    oxa::RegistryKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, hive.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

// Reading never creates a key, so a missing one is an error. Any other mode creates what is
// missing of the path, but only below a first key that exists already.
LSTATUS OpenKey(const char* subkey, oxa::StorageMode mode, oxa::RegistryKey& key) {
    if (mode == oxa::StorageMode::Read)
        return RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, key.Put());
    if (!IsHiveLoaded(subkey))
        return ERROR_ACCESS_DENIED;
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.Put(),
                           nullptr);
}

} // namespace

class RegistryStorageFactory::Storage : public CountedObject<oxa::IRegistryStorage> {
public:
    Storage(RegistryStorageFactory& factory, oxa::RegistryKey key) : m_factory(factory), m_key(std::move(key)) {}

    ResultCode OXA_CALL GetValuesCount(uint32_t& count) override {
        return Serve([&] {
            DWORD values = 0;
            const LSTATUS status = RegQueryInfoKeyA(m_key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    &values, nullptr, nullptr, nullptr, nullptr);
            count = values;
            return Win32ErrorToResult(status);
        });
    }

    // `length` goes in as the size of the buffer with room for the terminator, and on success
    // comes out without it: a name of 5 characters needs 6 and gives 5. An index past the last
    // value ends the enumeration with an error code.
    ResultCode OXA_CALL GetValueName(uint32_t index, char* name, uint32_t& length) override {
        return Serve([&] {
            DWORD size = length;
            const LSTATUS status = RegEnumValueA(m_key.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
            length = size;
            return Win32ErrorToResult(status);
        });
    }

    ResultCode OXA_CALL SetValue(const char* name, const oxa::VariantValue& value, uint32_t) override {
        // Checked outside `Serve`, so a wrong type ends the program even when the call was due to
        // fail.
        if (value.Type() != oxa::VariantTypeCode::ByteVector)
            Misuse("a value that is not binary was stored");
        const auto& bytes = value.Payload<oxa::types::bytes_t>();
        return Serve([&] {
            return Win32ErrorToResult(RegSetValueExA(m_key.Get(), name, 0, REG_BINARY, bytes.data(), bytes.size()));
        });
    }

    ResultCode OXA_CALL GetValue(const char* name, oxa::VariantValue& value, uint32_t) override {
        return Serve([&] { return Read(name, value); });
    }

    ResultCode OXA_CALL Flush() override {
        return Serve([&] { return Win32ErrorToResult(RegFlushKey(m_key.Get())); });
    }

    ResultCode OXA_CALL Reserved3() override { Reserved(); }
    ResultCode OXA_CALL Reserved4() override { Reserved(); }
    ResultCode OXA_CALL Reserved5() override { Reserved(); }
    ResultCode OXA_CALL Reserved6() override { Reserved(); }
    ResultCode OXA_CALL Reserved7() override { Reserved(); }
    ResultCode OXA_CALL Reserved8() override { Reserved(); }
    ResultCode OXA_CALL Reserved9() override { Reserved(); }
    ResultCode OXA_CALL Reserved13() override { Reserved(); }

private:
    [[noreturn]] static void Reserved() { Misuse("a reserved slot of the registry storage was called"); }

    // Decides on the injected failure before the call runs, so a refused call neither touches the
    // registry nor sets its outputs. The handler covers the whole body, so an allocation that
    // fails in `Read` becomes a code instead of an exception that crosses the interface.
    template <class Call>
    ResultCode Serve(Call call) try {
        return m_factory.failure.Strikes() ? result::AccessDenied : call();
    } catch (const std::bad_alloc&) {
        return result::OutOfMemory;
    }

    // Asks twice: first without a buffer for type and size, then for the data. The type of the
    // first answer decides the form of the result.
    ResultCode Read(const char* name, oxa::VariantValue& value) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExA(m_key.Get(), name, nullptr, &type, nullptr, &size) == ERROR_FILE_NOT_FOUND)
            return m_factory.missingValue;

        // Exactly as long as the value, so that reading past its end leaves the allocation.
        oxa::types::bytes_t bytes(size, &m_factory.m_allocator);
        if (const LSTATUS status = RegQueryValueExA(m_key.Get(), name, nullptr, nullptr, bytes.data(), &size))
            return Win32ErrorToResult(status);

        // A number can only come from elsewhere, as `SetValue` writes nothing but REG_BINARY.
        // Other types, strings included, are handed out as their raw bytes.
        if (type == REG_DWORD)
            value.Set(oxa::VariantTypeCode::UInt32, U32At(bytes, 0));
        else
            value.Set(oxa::VariantTypeCode::ByteVector, std::move(bytes));
        return result::Ok;
    }

    RegistryStorageFactory& m_factory;
    oxa::RegistryKey m_key;
};

ResultCode OXA_CALL RegistryStorageFactory::CreateRegistryStorage(const char* keyPath, oxa::IRegistryStorage** storage,
                                                                  oxa::StorageMode mode) {
    constexpr std::string_view Root = "HKEY_LOCAL_MACHINE\\";

    // Comes before the checks, so the hook also sees the calls that are refused below.
    if (onOpen)
        onOpen(keyPath, mode);
    if (failure.Strikes())
        return result::AccessDenied;
    // The comparison is exact: another root, or this one in lower case, is an invalid argument.
    if (!std::string_view(keyPath).starts_with(Root))
        return result::InvalidArgument;

    // Skipping the 19 characters of `Root` turns "HKEY_LOCAL_MACHINE\SOFTWARE\A" into
    // "SOFTWARE\A", still terminated, since it is the tail of the same string.
    oxa::RegistryKey key;
    if (const LSTATUS status = OpenKey(keyPath + Root.size(), mode, key))
        return Win32ErrorToResult(status);
    *storage = Make<Storage>(*this, std::move(key)).detach();
    return result::Ok;
}

} // namespace sim
