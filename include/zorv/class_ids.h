#pragma once

#include <oxa/rtl/object.h>

/// The classes that `oxaGetObjectFactory` has a factory for.
namespace zorv::class_id {

constexpr oxa::ClassId DriverConnection = 0xf86b3ca9;
constexpr oxa::ClassId ProcessManager = 0x6ceadb73;
constexpr oxa::ClassId ApplicationFactory = 0xbc379f9e;
constexpr oxa::ClassId DriverRequestSet = 0x8a95a7d5;
constexpr oxa::ClassId FileNameMapper = 0x16626bd1;
constexpr oxa::ClassId ProcessTools = 0x623b737a;
constexpr oxa::ClassId FileFactory = 0x6dc3a406;
constexpr oxa::ClassId VolumeManager = 0xad67d995;
constexpr oxa::ClassId DeviceManager = 0xac601ec8;
constexpr oxa::ClassId DiskManager = 0x02f582f5;
constexpr oxa::ClassId DriverLoadFilterManager = 0x2d74a2da;
constexpr oxa::ClassId DriverLoadJournal = 0x7e3bfa52;
constexpr oxa::ClassId KeyboardInputManager = 0x353f5410;
constexpr oxa::ClassId MouseDataProvider2 = 0xc48ced29;
constexpr oxa::ClassId MouseManager = 0x488a8d25;
constexpr oxa::ClassId SecureTouch = 0x0bb6d5a4;
constexpr oxa::ClassId DeviceInstancePathParser = 0xed7f4361;
constexpr oxa::ClassId RegistryKeyNameMapper = 0xb267ae78;
constexpr oxa::ClassId SystemBootMonitor = 0xb7fd0b7e;
constexpr oxa::ClassId EncryptionLibrary = 0x7cc319e8;
constexpr oxa::ClassId FileLockManager = 0x37547687;
constexpr oxa::ClassId WhitelistManager = 0xc5d7e0ae;
constexpr oxa::ClassId FdeProtection = 0x2160fc51;
constexpr oxa::ClassId EncryptedFileFactory = 0x5ed2a7ba;
constexpr oxa::ClassId EncryptedFileAccessModeManager = 0xadf0721b;
constexpr oxa::ClassId BsodAssert = 0x55005a23;
constexpr oxa::ClassId ImageLoadDatabaseManager = 0x745491ab;
constexpr oxa::ClassId ImageLoadOperationManager = 0x5a5894c3;
constexpr oxa::ClassId FileIdReader = 0x521b8c3d;
constexpr oxa::ClassId FileInterceptor = 0x1cf30c89;
constexpr oxa::ClassId FileMonitor088 = 0xa372400f;
constexpr oxa::ClassId DriverCapabilities = 0xe6f70dda;
constexpr oxa::ClassId SubscriberList = 0x203c7ef6;

} // namespace zorv::class_id
