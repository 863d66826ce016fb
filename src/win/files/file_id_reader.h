#pragma once

#include "utils/driver_component.h"

#include <zorv/file.h>

namespace zorv {

class FileIdReader : public DriverComponent<IFileIdReader> {
public:
    using DriverComponent::DriverComponent;

    ResultCode OXA_CALL GetFileIDByPath(const wchar_t* path, FileID& id) override;
    ResultCode OXA_CALL GetFileIDByIO(oxa::IIO* file, FileID& id) override;

private:
    ResultCode GetFileIDByHandle(HANDLE file, FileID& id) const noexcept;
    bool GetFileIDFromNativeHandle(oxa::IIO* file, FileID& id) const;
};

} // namespace zorv
