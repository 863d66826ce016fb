#include <oxa/rtl/exception_mapping.h>

#include <oxa/rtl/objclient.h>
#include <oxa/rtl/text_conversion.h>

namespace oxa {
namespace {

ResultCode GetNarrowDisplayText(const Exception& exception, types::string_t& text) noexcept {
    try {
        return WideToMultibyte(GetExceptionDisplayText(exception), text);
    } catch (...) {
        return result::OutOfMemory;
    }
}

TraceStream& operator<<(TraceStream& stream, const ExceptionTraceContext& context) {
    if (context.prefix)
        stream << context.prefix;
    if (context.signature)
        stream << context.signature << ". ";
    return stream;
}

template <class Text>
ResultCode Traced(const ExceptionTraceContext& context, const Text& text, ResultCode code) {
    OXA_TRACE(context.tracer, TraceLevel::Error) << context << text;
    return code;
}

} // namespace

void WriteExceptionDisplayText(TraceStream& stream, const Exception& exception) noexcept {
    for (const Exception* link = &exception; link; link = link->Nested()) {
        if (link != &exception)
            stream << ";";
        types::string_t text;
        if (Succeeded(GetNarrowDisplayText(*link, text)))
            stream << text;
        else
            stream << "<Exception display text conversion error>";
    }
}

ResultCode MapCurrentException(const ExceptionTraceContext& context) noexcept {
    try {
        throw;
    } catch (const contract::RequireViolation& exception) {
        return Traced(context, exception, result::RequireViolated);
    } catch (const contract::InvariantViolation& exception) {
        return Traced(context, exception, result::InvariantViolated);
    } catch (const contract::EnsureViolation& exception) {
        return Traced(context, exception, result::EnsureViolated);
    } catch (const ResultCodeException& exception) {
        return Traced(context, exception, exception.Code() == result::Ok ? result::Unexpected : exception.Code());
    } catch (const Exception& exception) {
        return Traced(context, exception, result::UnhandledException);
    } catch (const std::bad_alloc&) {
        return Traced(context, "bad_alloc", result::OutOfMemory);
    } catch (const std::exception& exception) {
        return Traced(context, exception.what(), result::UnhandledException);
    } catch (...) {
        return result::UnhandledException;
    }
}

ResultCode MapCurrentExceptionQuiet() noexcept {
    return MapCurrentException({});
}

ResultCode ExceptionToResult(IServiceLocator* locator, const char* prefix) noexcept {
    objptr_t<ITracer> tracer;
    if (Failed(GetService(locator, tracer)))
        return MapCurrentExceptionQuiet();
    return MapCurrentException({tracer.get(), prefix});
}

} // namespace oxa
