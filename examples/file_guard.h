#pragma once

// A client of the library. It needs nothing but the headers of include/.

#include <oxa/rtl/host_services.h>
#include <oxa/rtl/objptr.h>
#include <zorv/file.h>
#include <zorv/interception.h>

#include <string>

/// While it lives, no program can open a file that begins with `signature`, whatever its name.
class FileGuard {
public:
    /// Opening a file, as the driver names it.
    static constexpr zorv::FunctionID OpenFile = {.hookId = 3, .major = 0, .minor = 0};

    /// Throws when a step fails.
    FileGuard(oxa::IServiceLocator* locator, oxa::objptr_t<zorv::IFileFactory> files, std::string signature);
    ~FileGuard();

private:
    oxa::objptr_t<zorv::IEventHandler089> m_handler;
    oxa::objptr_t<zorv::IInterceptor089> m_interceptor;
};
