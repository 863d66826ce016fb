/*
 * Ties the library's module handle and two of its functions to one object, whose pointers are good
 * only while it lives.
 */
#pragma once

#include <oxa/rtl/module.h>

#include <windows.h>

namespace sim {

/// zorvpp.dll from the program's folder, loaded for a scope.
class Library {
public:
    Library();
    // A copy would free the module a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { FreeLibrary(m_module); }

    HMODULE Module() const { return m_module; }

    oxa::ResultCode GetObjectFactory(oxa::ClassId classId, oxa::IObjectFactory** factory) const {
        return m_getObjectFactory(0, classId, factory);
    }
    // Any code but `Ok` counts as a no, even another success.
    bool CanUnload() const { return m_canUnloadModule() == oxa::result::Ok; }

private:
    // Declared first, because members are initialised in this order and both look-ups need the
    // handle.
    HMODULE m_module;
    decltype(&oxaGetObjectFactory) m_getObjectFactory;
    decltype(&oxaCanUnloadModule) m_canUnloadModule;
};

} // namespace sim
