#pragma once

// Exceptions stop at every interface. The mapping functions are called inside a catch block.

#include <oxa/rtl/exception.h>
#include <oxa/rtl/trace.h>

namespace oxa {

/// Where the error record of an exception goes, and what stands in front of the exception's text.
struct ExceptionTraceContext {
    ITracer* tracer = nullptr;
    const char* prefix = nullptr;
    /// When given, it follows the prefix and is closed with ". ".
    const char* signature = nullptr;
};

/// The code of the exception being handled. All but exceptions of foreign types are traced as errors.
ResultCode MapCurrentException(const ExceptionTraceContext& context) noexcept;

ResultCode MapCurrentExceptionQuiet() noexcept;

/// As `MapCurrentException`, with the locator's tracer when it has one.
ResultCode ExceptionToResult(IServiceLocator* locator, const char* prefix) noexcept;

/// Writes the display texts of the exception and of those nested in it, joined by ";".
void WriteExceptionDisplayText(TraceStream& stream, const Exception& exception) noexcept;

inline TraceStream& operator<<(TraceStream& stream, const Exception& exception) noexcept {
    WriteExceptionDisplayText(stream, exception);
    return stream;
}

} // namespace oxa
