#pragma once

// The host's services that fill a record from a file. The byte format is the host's, and so are the reserved slots.

#include <oxa/rtl/type_descriptor.h>

namespace oxa {

struct IFileStreamFactory : IObject {
    static constexpr InterfaceId Id = 0x5fd84aff;
    virtual ResultCode OXA_CALL Open(const wchar_t* path, uint32_t access, uint32_t mode, IObject** stream) = 0;
};

struct IMetaInfoProvider : IObject {
    static constexpr InterfaceId Id = 0xfe7da4e6;
    /// The descriptor lives as long as the provider.
    virtual ResultCode OXA_CALL GetMetaInfo(uint32_t typeId, const TypeDescriptor** type) = 0;
};

struct IStorageReaderFactory : IObject {
    static constexpr InterfaceId Id = 0x570372fa;
    virtual void OXA_CALL Reserved3() = 0;
    virtual void OXA_CALL Reserved4() = 0;
    virtual ResultCode OXA_CALL CreateReader(IObject* stream, uint32_t mode, IObject** reader) = 0;
};

struct IDeserializer : IObject {
    static constexpr InterfaceId Id = 0x16fb48d6;
    virtual void OXA_CALL Reserved3() = 0;
    virtual void OXA_CALL Reserved4() = 0;
    virtual void OXA_CALL Reserved5() = 0;
    /// `record` is a constructed record of `type`. After a failure it may be partly filled.
    virtual ResultCode OXA_CALL Deserialize(void* record, IObject* reader, const TypeDescriptor* type) = 0;
};

} // namespace oxa
