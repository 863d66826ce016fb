#pragma once

#include <windows.h>

#include <optional>

/// Replaces a function that `module` imports with a lambda, until the returned object goes out of scope. The lambda
/// gets the function that was there before, and then the arguments:
///
///     const auto refuse = SIM_REPLACE(module, CreateEventW, [&](auto original, auto... args) -> HANDLE { ... });
///
/// Each use in the source stands for one replacement at a time.
#define SIM_REPLACE(module, function, ...) ::sim::Replace<decltype(function)>(module, #function, __VA_ARGS__)

namespace sim {

/// Changes one entry of a loaded module's import table for a scope, so that the module under test is the one that
/// ships. Replacements of one function nest. A module that does not import the function is left as it is.
class [[nodiscard]] ScopedImport {
public:
    ScopedImport() = default;
    /// `original` is set before the first call can arrive.
    ScopedImport(HMODULE module, const char* name, void* replacement, void** original = nullptr);
    ScopedImport(ScopedImport&& other) noexcept;
    ScopedImport& operator=(ScopedImport&& other) noexcept;
    ~ScopedImport() { Restore(); }

private:
    void Restore();

    void** m_entry = nullptr;
    void* m_original = nullptr;
};

namespace detail {

template <class Function, class Lambda>
struct ThunkState {
    // Both outlive the replacement, for a call that is still on its way.
    static inline void* original;
    static inline std::optional<Lambda> lambda;

    template <class... Args>
    static auto Forward(Args... args) {
        return (*lambda)(reinterpret_cast<Function*>(original), args...);
    }
};

template <class Function, class Lambda>
struct Thunk;

template <class Lambda, class Result, class... Args>
struct Thunk<Result __stdcall(Args...), Lambda> : ThunkState<Result __stdcall(Args...), Lambda> {
    static Result __stdcall Call(Args... args) { return Thunk::Forward(args...); }
};

template <class Lambda, class Result, class... Args>
struct Thunk<Result __cdecl(Args...), Lambda> : ThunkState<Result __cdecl(Args...), Lambda> {
    static Result __cdecl Call(Args... args) { return Thunk::Forward(args...); }
};

} // namespace detail

template <class Function, class Lambda>
ScopedImport Replace(HMODULE module, const char* name, Lambda lambda) {
    using Thunk = detail::Thunk<Function, Lambda>;
    Thunk::lambda.emplace(std::move(lambda));
    return {module, name, reinterpret_cast<void*>(&Thunk::Call), &Thunk::original};
}

/// The running program, for code that is linked into it.
inline HMODULE ThisProgram() {
    return GetModuleHandleW(nullptr);
}

} // namespace sim
