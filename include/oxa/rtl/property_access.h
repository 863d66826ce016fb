#pragma once

#include <oxa/rtl/variant.h>

namespace oxa {

/// The numbered properties of an object.
struct IPropertyAccess : IObject {
    static constexpr InterfaceId Id = 0x3a4e9ae4;
    virtual ResultCode OXA_CALL GetProperty(uint32_t propertyId, VariantValue* value) = 0;
};

namespace property {
/// The Windows handle behind an I/O object, as `VariantTypeCode::UInt32`.
constexpr uint32_t NativeHandle = 0x30c02001;
} // namespace property

/// The handle stays the object's. An object without properties gives `result::InterfaceNotSupported`, one without
/// this property `result::PropertyNotFound`; a property of another type throws `std::bad_cast`.
ResultCode GetIoNativeHandle(IObject* io, uint32_t* handle);

} // namespace oxa
