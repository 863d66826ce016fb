#pragma once

#include "files/win32_file.h"
#include "utils/component.h"

#include <zorv/file_lock.h>

#include <optional>
#include <vector>

namespace zorv {

class FileStream : public Component<IFileStream> {
public:
    FileStream(oxa::IServiceLocator* locator, std::wstring_view name, uint64_t size)
        : Component(locator), m_name(name), m_size(size) {}

    ResultCode OXA_CALL GetStreamName(oxa::types::wstring_t& name) const override;
    ResultCode OXA_CALL GetStreamSize(uint64_t& size) override;

private:
    const oxa::types::wstring_t m_name;
    const uint64_t m_size;
};

class FileStreamEnumerator : public Component<IFileStreamEnumerator> {
public:
    /// An enumerator that has listed the streams. It is empty when the file system refuses to list them; a listing
    /// that exists but cannot be held is a failure.
    static ResultCode Create(oxa::IServiceLocator* locator, NativeFileHandle file, IFileStreamEnumerator** enumerator);

    FileStreamEnumerator(oxa::IServiceLocator* locator, NativeFileHandle file)
        : Component(locator), m_file(std::move(file)) {}

    ResultCode OXA_CALL Next(IFileStream** stream) override;
    ResultCode OXA_CALL Reset() override;

private:
    const NativeFileHandle m_file;
    std::vector<uint8_t> m_listing;
    /// Of the next record; none when the walk has ended.
    std::optional<uint64_t> m_offset;
    bool m_listingRefused = false;
};

} // namespace zorv
