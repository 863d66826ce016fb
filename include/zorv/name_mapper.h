#pragma once

// Names as the driver reports them, and as Windows programs use them. Any thread may call the mappers. A null name
// gives `result::InvalidArgument`; after a failure the out string may have changed and means nothing.

#include <oxa/rtl/string.h>
#include <oxa/rtl/types.h>
#include <zorv/result.h>

namespace zorv {

/// A host creates one (`class_id::FileNameMapper`) and publishes it in its locator, where the other classes look for
/// it. It watches volume mounts through an interceptor of its own. Its last reference may be released anywhere, inside
/// an event handler too: that interceptor then goes as `IBasicInterceptor` (`zorv/interception.h`) says.
struct IFileNameMapper : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x32dda863;
    /// `\Device\HarddiskVolume2\a.txt` gives `C:\a.txt`, `\Device\Mup\srv\share` gives `\\srv\share`, and a device
    /// without a DOS name is reached through `\\?\GLOBALROOT`. The file need not exist. A name outside `\Device\` gives
    /// `result::InvalidPathName`.
    virtual ResultCode OXA_CALL KernelFileName2UserFileName(const wchar_t* kernelName,
                                                            oxa::types::wstring_t& userName) = 0;
    /// Always `result::NotImplemented`.
    virtual ResultCode OXA_CALL Reserved() = 0;
    /// Opens the file or folder to learn its name, so it must exist. A name of any length opens as Windows forms it.
    virtual ResultCode OXA_CALL UserFileName2KernelFileName(const wchar_t* userName,
                                                            oxa::types::wstring_t& kernelName) = 0;
};

using NameRange = oxa::types::range_t<const wchar_t>;

struct IFileNameMapperInternal : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xade4a113;
    /// `devicePart` is empty, or the leading part of `kernelName` that stands for the device if no known drive matches;
    /// any other range gives `result::InvalidArgument`. For a local name it receives the part that was replaced.
    virtual ResultCode OXA_CALL KernelFileName2UserFileName(NameRange kernelName, NameRange& devicePart,
                                                            oxa::types::wstring_t& userName) = 0;
};

namespace root_keys {
enum Enum : uint32_t {
    ClassesRoot = 0,
    CurrentConfig = 1,
    CurrentUser = 2,
    LocalMachine = 3,
    Users = 4,
};
} // namespace root_keys

/// `hkey_local_machine\x` and `\registry\machine\x` (`class_id::RegistryKeyNameMapper`). The current user is the one
/// whose token the creating thread had. Case is ignored, `/` counts as `\`, and a name under no root key gives
/// `result::InvalidArgument`.
struct IRegistryKeyNameMapper : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x2f363b47;
    virtual ResultCode OXA_CALL UserKeyName2Kernel(const wchar_t* userName, oxa::types::wstring_t& kernelName) = 0;
    virtual ResultCode OXA_CALL KernelKeyName2User(const wchar_t* kernelName, oxa::types::wstring_t& userName) = 0;
    /// `subKey` has no leading backslash.
    virtual ResultCode OXA_CALL KernelKeyName2UserSubKey(const wchar_t* kernelName,
                                                         oxa::enum_value_t<root_keys::Enum>& rootKey,
                                                         oxa::types::wstring_t& subKey) = 0;
};

} // namespace zorv
