/*
 * Fetches the native handle of an I/O object through its property interface.
 */
#include <oxa/rtl/property_access.h>

#include <oxa/rtl/objclient.h>

namespace oxa {

ResultCode GetIoNativeHandle(IObject* io, uint32_t* handle) {
    objptr_t<IPropertyAccess> properties;
    TryQueryInterface(io, properties);
    if (!properties)
        return result::InterfaceNotSupported;

    VariantValue value;
    const ResultCode code = properties->GetProperty(property::NativeHandle, &value);
    // The original failure code is replaced, whereas a value of the wrong type throws; *handle is
    // written only on success.
    if (Failed(code))
        return result::PropertyNotFound;
    if (value.Type() != VariantTypeCode::UInt32)
        throw BadCast();
    *handle = value.Payload<uint32_t>();
    return code;
}

} // namespace oxa
