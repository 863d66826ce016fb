#include "encryption/encrypted_file_access_mode_manager.h"

#include <zorv/process.h>

namespace zorv::encryption {

ResultCode OXA_CALL EncryptedFileAccessModeManager::SetAccessMode(const uint32_t& pid, const uint32_t& mode) {
    return Boundary([&]() -> ResultCode {
        oxa::objptr_t<IProcessTools> tools;
        if (const ResultCode code = oxa::GetService(Locator(), tools); Failed(code))
            return Report(code);

        const uint32_t firstMask = mode == 0 ? ProcessFlag : 0;
        const uint32_t secondMask = mode == 1 ? ProcessFlag : 0;
        if (const ResultCode code = tools->UpdateFlags(pid, firstMask, secondMask); Failed(code))
            return Report(code);
        return result::Ok;
    });
}

} // namespace zorv::encryption
