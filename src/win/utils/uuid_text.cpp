#include "utils/uuid_text.h"

#include <oxa/util/scope_exit.h>
#include <zorv/exception.h>

#include <rpc.h>

namespace zorv {

oxa::types::wstring_t UuidText(GUID uuid, ResultCode failureCode) {
    RPC_WSTR text = nullptr;
    if (UuidToStringW(&uuid, &text) != RPC_S_OK)
        throw ZorvppException(failureCode) << "UuidToString failed.";
    const oxa::ScopeExit freeText([&] { RpcStringFreeW(&text); });
    return reinterpret_cast<const wchar_t*>(text);
}

} // namespace zorv
