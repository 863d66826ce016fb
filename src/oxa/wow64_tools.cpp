#include <oxa/system/wow64_tools.h>

#include <oxa/rtl/exception.h>
#include <oxa/system/system_function.h>

#include <atomic>

namespace oxa {
namespace {

/// A function of kernel32, looked up at its first use. Threads that race there store the same address.
template <class Function>
class KernelFunction {
public:
    constexpr explicit KernelFunction(const char* name) noexcept : m_name(name) {}

    template <class... Args>
    ResultCode operator()(Args... args) noexcept {
        if (!m_address)
            m_address = FindSystemFunction<Function>(L"kernel32", m_name);
        Function* const function = m_address;
        return function && function(args...) ? result::Ok : Win32FailureToResult(GetLastError());
    }

private:
    const char* m_name;
    std::atomic<Function*> m_address = nullptr;
};

} // namespace

ResultCode IsWow64() noexcept {
    constexpr ResultCode NotAsked = -1;
    static constinit std::atomic<ResultCode> answer = NotAsked;
    static constinit KernelFunction<decltype(IsWow64Process)> ask("IsWow64Process");

    if (answer == NotAsked) {
        BOOL wow64 = FALSE;
        const ResultCode code = ask(GetCurrentProcess(), &wow64);
        answer = Failed(code) || wow64 ? code : result::False;
    }
    return answer;
}

ResultCode DisableFsRedirection(void** cookie) noexcept {
    static constinit KernelFunction<decltype(Wow64DisableWow64FsRedirection)> disable("Wow64DisableWow64FsRedirection");
    return IsWow64() == result::Ok ? disable(cookie) : result::Ok;
}

ResultCode RevertFsRedirection(void** cookie) noexcept {
    static constinit KernelFunction<decltype(Wow64RevertWow64FsRedirection)> revert("Wow64RevertWow64FsRedirection");
    return IsWow64() == result::Ok ? revert(*cookie) : result::Ok;
}

Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() {
    CheckResult(DisableFsRedirection(&m_cookie));
}

} // namespace oxa
