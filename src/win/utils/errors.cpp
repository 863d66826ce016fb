#include "utils/errors.h"

namespace zorv {

TracedErrorReport::~TracedErrorReport() {
    ZORV_TRACE_TO(m_tracer.get(), Error) << static_cast<const oxa::Exception&>(*this);
}

ZorvppException Win32Error(DWORD error, Where where) noexcept {
    return ZorvppException(oxa::Win32FailureToResult(error), where) << "GetLastError(): " << error;
}

} // namespace zorv
