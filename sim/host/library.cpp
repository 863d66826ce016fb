/*
 * Loads the library and looks up its two entry points, and gives no object unless both are found.
 */
#include "sim/host/library.h"

#include <oxa/system/system_function.h>

#include <stdexcept>
#include <string>

namespace sim {

Library::Library()
    : m_module(LoadLibraryW(L"zorvpp.dll")),
      m_getObjectFactory(oxa::FindSystemFunction<decltype(oxaGetObjectFactory)>(m_module, "oxaGetObjectFactory")),
      m_canUnloadModule(oxa::FindSystemFunction<decltype(oxaCanUnloadModule)>(m_module, "oxaCanUnloadModule")) {
    // The class calls both pointers without a check, so neither may be null once the constructor
    // has returned.
    if (!m_getObjectFactory || !m_canUnloadModule)
        throw std::runtime_error("zorvpp.dll cannot be loaded: error " + std::to_string(GetLastError()));
}

} // namespace sim
