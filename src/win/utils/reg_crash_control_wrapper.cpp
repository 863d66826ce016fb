#include "utils/reg_crash_control_wrapper.h"

#include "utils/errors.h"

namespace zorv {
namespace {

void ThrowUnlessDone(LSTATUS status, const char* text, Where where = Where::current()) {
    if (status != ERROR_SUCCESS) {
        throw ZorvppException(result::Unspecified, where)
            << "HRESULT = 0x" << oxa::MakeHexFormat(status) << ". " << text;
    }
}

} // namespace

CrashControlKey::CrashControlKey() {
    ThrowUnlessDone(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\CrashControl", 0, nullptr,
                                    0, KEY_SET_VALUE, nullptr, m_key.Put(), nullptr),
                    "Can't open CrashControl key");
}

void CrashControlKey::EnableCrashDump() {
    constexpr DWORD CompleteDump = 1;
    ThrowUnlessDone(RegSetValueExW(m_key.Get(), L"CrashDumpEnabled", 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&CompleteDump), sizeof CompleteDump),
                    "Can't open modify crash control behavior");
}

} // namespace zorv
