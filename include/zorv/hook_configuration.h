#pragma once

// The content of "%Data%\zorvpp.xms", which the host's deserializer fills in: the system services that clients can
// hook, for each Windows version. The library reads it with the first interceptor, and again when an update of the
// component "qz7" lists the file.

#include <oxa/rtl/vector.h>

namespace zorv {

/// One service on one system.
struct SystemServiceInfo {
    uint32_t serviceId = 0;  ///< the minor that clients put into their filters and find in their events
    uint32_t functionMi = 0; ///< the driver's number for the service
    uint32_t option = 0;     ///< its low byte goes to the driver
    uint32_t values[3] = {}; ///< they go to the driver
    uint32_t argumentListId = 0;
    uint32_t systemId = 0;
};
static_assert(sizeof(SystemServiceInfo) == 32);

struct SystemRecord {
    uint32_t systemId = 0;
    uint32_t is64 = 0; ///< as `GetSystemInfo` reports it to this 32-bit library
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;

    bool operator==(const SystemRecord&) const = default;
};
static_assert(sizeof(SystemRecord) == 24);

struct ArgumentDescriptor {
    uint32_t type = 0; ///< 0 to 14
    uint8_t flag = 0;
    uint32_t value = 0;     ///< for the types 10 and 11
    uint8_t extraValue = 0; ///< for the type 11
};
static_assert(sizeof(ArgumentDescriptor) == 16);

struct ArgumentList {
    uint32_t id = 0;
    oxa::types::vector_t<ArgumentDescriptor> arguments; ///< at most 18
};
static_assert(sizeof(ArgumentList) == 20);

/// The first record that describes the running system counts. Of two services or lists with one id, the last does.
struct ConfigurationData {
    static constexpr uint32_t TypeId = 0xe214a8e3;

    oxa::types::vector_t<SystemServiceInfo> services;
    oxa::types::vector_t<SystemRecord> systems;
    oxa::types::vector_t<ArgumentList> argumentLists;
};
static_assert(sizeof(ConfigurationData) == 48);

} // namespace zorv
