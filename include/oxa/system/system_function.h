#pragma once

#include <windows.h>

namespace oxa {

/// A function that not every Windows has, from a module that is loaded already. Null, with the last error set, when
/// either is missing.
template <class Function>
Function* FindSystemFunction(HMODULE module, const char* name) noexcept {
    return module ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

template <class Function>
Function* FindSystemFunction(const wchar_t* module, const char* name) noexcept {
    return FindSystemFunction<Function>(GetModuleHandleW(module), name);
}

} // namespace oxa
