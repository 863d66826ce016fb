#include "files/file_id_reader.h"

#include "files/file_change_record.h"
#include "files/file_helpers.h"

#include <oxa/rtl/property_access.h>

namespace zorv {
namespace {

bool GetFileIDFromProvider(oxa::IIO* file, FileID& id) {
    oxa::objptr_t<IFileIdProvider> provider;
    oxa::TryQueryInterface(file, provider);
    return provider && Succeeded(provider->GetFileID(id));
}

bool GetFileIDFromProperties(oxa::IIO* file, FileID& id) {
    constexpr uint32_t FileReferenceProperty = 0x7d94f774;
    constexpr uint32_t VolumeIdProperty = 0x50a5bb45;

    oxa::objptr_t<oxa::IPropertyAccess> properties;
    oxa::TryQueryInterface(file, properties);
    oxa::VariantValue value;
    if (!properties || Failed(properties->GetProperty(FileReferenceProperty, &value)))
        return false;

    const auto reference = value.Payload<uint64_t>();
    value.Clear();
    if (reference == 0 || Failed(properties->GetProperty(VolumeIdProperty, &value)))
        return false;
    id = {value.Payload<uint32_t>(), {static_cast<uint32_t>(reference), static_cast<uint32_t>(reference >> 32)}};
    return true;
}

} // namespace

ResultCode OXA_CALL FileIdReader::GetFileIDByPath(const wchar_t* path, FileID& id) {
    return path ? GetFileIDByHandle(OpenForAttributes(path, 0).Get(), id) : result::InvalidArgument;
}

ResultCode OXA_CALL FileIdReader::GetFileIDByIO(oxa::IIO* file, FileID& id) {
    if (!file)
        return result::InvalidArgument;
    return Boundary([&] {
        FileID found;
        if (!GetFileIDFromProvider(file, found) && !GetFileIDFromProperties(file, found) &&
            !GetFileIDFromNativeHandle(file, found))
            return result::NotMatched;
        id = found;
        return result::Ok;
    });
}

bool FileIdReader::GetFileIDFromNativeHandle(oxa::IIO* file, FileID& id) const {
    uint32_t handle = 0;
    return Succeeded(oxa::GetIoNativeHandle(file, &handle)) &&
           Succeeded(GetFileIDByHandle(reinterpret_cast<HANDLE>(handle), id));
}

ResultCode FileIdReader::GetFileIDByHandle(HANDLE file, FileID& id) const noexcept {
    if (file == INVALID_HANDLE_VALUE)
        return result::InvalidArgument;
    qrt::FileChangeRecord record = {};
    const HRESULT hr = QRT_Ostrel3_GetFileId(Context(), file, &record);
    if (SUCCEEDED(hr))
        id = FileIdOf(record);
    return oxa::HResultToResult(hr);
}

} // namespace zorv
