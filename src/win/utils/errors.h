#pragma once

// How a failure becomes an exception or a traced code, and how an exception becomes a code again.

#include "utils/trace.h"

#include <zorv/exception.h>
#include <zorv/result.h>

#include <windows.h>

namespace zorv {

using oxa::Failed;
using oxa::Succeeded;
using Where = std::source_location;

/// An error that is traced instead of thrown, when it goes out of scope. It converts to its code:
/// `return TracedErrorReport(tracer, code) << "size = " << size;`
class TracedErrorReport : public ZorvppException {
public:
    TracedErrorReport(oxa::ITracer* tracer, ResultCode code, Where where = Where::current()) noexcept
        : TracedErrorReport(tracer, ZorvppException(code, where)) {}
    TracedErrorReport(oxa::ITracer* tracer, ZorvppException&& error) noexcept
        : ZorvppException(std::move(error)), m_tracer(tracer) {}
    TracedErrorReport(const TracedErrorReport&) = delete;
    TracedErrorReport& operator=(const TracedErrorReport&) = delete;
    ~TracedErrorReport() override;

    operator ResultCode() const noexcept { return Code(); }

private:
    oxa::objptr_t<oxa::ITracer> m_tracer;
};

/// An HRESULT, and not a `ResultCode` taken for one.
template <class T>
concept HResult = std::same_as<T, HRESULT>;

/// The error of a failed HRESULT; its text ends with ". " for more to follow.
template <class Error = ZorvppException>
Error HResultError(HResult auto hr, Where where = Where::current()) noexcept {
    return Error(oxa::HResultToResult(hr), where) << "HRESULT = 0x" << oxa::MakeHexFormat(hr) << ". ";
}

/// The error of a failed Windows call; its text ends with the number.
ZorvppException Win32Error(DWORD error, Where where = Where::current()) noexcept;

inline ZorvppException LastError(Where where = Where::current()) noexcept {
    return Win32Error(GetLastError(), where);
}

template <class Error = ZorvppException>
void ThrowIfFailed(HResult auto hr, const char* text = nullptr, Where where = Where::current()) {
    if (FAILED(hr))
        throw HResultError<Error>(hr, where) << text;
}

template <class Error = ZorvppException>
void ThrowIfError(std::same_as<ResultCode> auto code, const char* text = nullptr, Where where = Where::current()) {
    if (Failed(code))
        throw Error(code, where) << text;
}

/// Runs `body`, which returns a `ResultCode` or nothing, and lets no exception out: one is traced behind the
/// signature of the calling function and answered with its code.
template <class Body>
ResultCode Boundary(oxa::ITracer* tracer, Body&& body, Where where = Where::current()) noexcept {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return result::Ok;
        } else {
            static_assert(std::same_as<decltype(body()), ResultCode>);
            return body();
        }
    } catch (...) {
        return oxa::MapCurrentException({tracer, ModuleTag, where.function_name()});
    }
}

} // namespace zorv
