#pragma once

// The host's access to the registry.

#include <oxa/rtl/object.h>
#include <oxa/rtl/variant.h>

namespace oxa {

/// The values of one key. Binary values cross as `VariantTypeCode::ByteVector`; `flags` is always 0.
struct IRegistryStorage : IObject {
    /// The reserved slots are the host's own; a module never calls them.
    virtual ResultCode OXA_CALL Reserved3() = 0;
    virtual ResultCode OXA_CALL Reserved4() = 0;
    virtual ResultCode OXA_CALL Reserved5() = 0;
    virtual ResultCode OXA_CALL Reserved6() = 0;
    virtual ResultCode OXA_CALL Reserved7() = 0;
    virtual ResultCode OXA_CALL Reserved8() = 0;
    virtual ResultCode OXA_CALL Reserved9() = 0;
    virtual ResultCode OXA_CALL GetValuesCount(uint32_t& count) = 0;
    /// `length` brings the size of the buffer and takes the length of the name, which is terminated.
    virtual ResultCode OXA_CALL GetValueName(uint32_t index, char* name, uint32_t& length) = 0;
    virtual ResultCode OXA_CALL SetValue(const char* name, const VariantValue& value, uint32_t flags) = 0;
    virtual ResultCode OXA_CALL Reserved13() = 0;
    /// A value that does not exist gives `result::FileNotFound` or `result::NotFound`, as the host pleases.
    virtual ResultCode OXA_CALL GetValue(const char* name, VariantValue& value, uint32_t flags) = 0;
    /// Makes what was set durable.
    virtual ResultCode OXA_CALL Flush() = 0;
};

enum class StorageMode : uint32_t {
    Read = 0,  ///< a key that does not exist gives `result::FileNotFound`
    Write = 1, ///< a key that does not exist is created
};

struct IRegistryStorageFactory : IObject {
    static constexpr InterfaceId Id = 0x65507d11;
    /// `keyPath` begins with the full name of its root key.
    virtual ResultCode OXA_CALL CreateRegistryStorage(const char* keyPath, IRegistryStorage** storage,
                                                      StorageMode mode) = 0;
};

} // namespace oxa
