#include "class_table.h"

#include "devices/device_instance_path_parser.h"
#include "devices/device_manager.h"
#include "devices/disk_manager.h"
#include "devices/volume_manager.h"
#include "driver_connection/bsod_assert.h"
#include "driver_connection/driver_capabilities.h"
#include "driver_connection/driver_connection.h"
#include "driver_connection/driver_request_set.h"
#include "edrun/filter_manager.h"
#include "edrun/journal.h"
#include "encryption/encrypted_file_access_mode_manager.h"
#include "encryption/encrypted_file_factory.h"
#include "encryption/encryption_library.h"
#include "encryption/fde_protection.h"
#include "files/file_id_reader.h"
#include "files/file_lock.h"
#include "files/file_monitor.h"
#include "files/file_name_mapper.h"
#include "files/io_factory.h"
#include "files/registry_key_name_mapper.h"
#include "files/subscriber_list.h"
#include "files/system_boot_monitor.h"
#include "image_load_filter/database_manager.h"
#include "image_load_filter/operation_manager.h"
#include "interception/application_factory.h"
#include "interception/file_interceptor.h"
#include "process_manager/process_manager.h"
#include "process_manager/process_tools.h"
#include "secure_input/input_manager.h"
#include "secure_input/mouse_data_provider.h"
#include "secure_input/mouse_manager.h"
#include "secure_input/secure_touch.h"
#include "whitelist/whitelist_manager.h"

#include <oxa/rtl/object_factory.h>
#include <zorv/class_ids.h>

namespace zorv {
namespace {

struct PublishedClass {
    oxa::ClassId id;
    oxa::IObjectFactory* (*factory)() noexcept;
};

template <class T>
constexpr auto Factory = &oxa::SimpleObjectFactory<T>::Instance;

constexpr PublishedClass ClassTable[] = {
    {class_id::DriverConnection, Factory<DriverConnection>},
    {class_id::ProcessManager, Factory<system_interceptors::process_manager::ProcessManager>},
    {class_id::ApplicationFactory, Factory<ApplicationFactory>},
    {class_id::DriverRequestSet, Factory<DriverRequestSet>},
    {class_id::FileNameMapper, Factory<FileNameMapper>},
    {class_id::ProcessTools, Factory<ProcessTools>},
    {class_id::FileFactory, Factory<FileFactory>},
    {class_id::VolumeManager, Factory<device::VolumeManager>},
    {class_id::DeviceManager, Factory<device::DeviceManager>},
    {class_id::DiskManager, Factory<device::DiskManager>},
    {class_id::DriverLoadFilterManager, Factory<driver_load_filter::FilterManager>},
    {class_id::DriverLoadJournal, Factory<driver_load_filter::Journal>},
    {class_id::KeyboardInputManager, Factory<secure_keyboard::InputManager>},
    {class_id::MouseDataProvider2, Factory<secure_mouse::MouseDataProvider2>},
    {class_id::MouseManager, Factory<secure_mouse::MouseManager>},
    {class_id::SecureTouch, Factory<secure_touch::SecureTouch>},
    {class_id::DeviceInstancePathParser, Factory<DeviceInstancePathParser>},
    {class_id::RegistryKeyNameMapper, Factory<RegistryKeyNameMapper>},
    {class_id::SystemBootMonitor, Factory<SystemBootMonitor>},
    {class_id::EncryptionLibrary, Factory<encryption::EncryptionLibrary>},
    {class_id::FileLockManager, Factory<FileLockManager>},
    {class_id::WhitelistManager, Factory<whitelist::WhitelistManager>},
    {class_id::FdeProtection, Factory<encryption::FdeProtection>},
    {class_id::EncryptedFileFactory, Factory<encryption::EncryptedFileFactory>},
    {class_id::EncryptedFileAccessModeManager, Factory<encryption::EncryptedFileAccessModeManager>},
    {class_id::BsodAssert, Factory<BsodAssertImpl>},
    {class_id::ImageLoadDatabaseManager, Factory<image_load_filter::DatabaseManager>},
    {class_id::ImageLoadOperationManager, Factory<image_load_filter::OperationManager>},
    {class_id::FileIdReader, Factory<FileIdReader>},
    {class_id::FileInterceptor, Factory<FileInterceptor>},
    {class_id::FileMonitor088, Factory<FileMonitor088>},
    {class_id::DriverCapabilities, Factory<DriverCapabilities>},
    {class_id::SubscriberList, Factory<SubscriberList>},
};

} // namespace

oxa::IObjectFactory* FindObjectFactory(oxa::ClassId classId) noexcept {
    const auto* row = std::ranges::find(ClassTable, classId, &PublishedClass::id);
    return row != std::end(ClassTable) ? row->factory() : nullptr;
}

} // namespace zorv
