#pragma once

#include <oxa/rtl/exception_mapping.h>
#include <oxa/rtl/trace.h>

/// One record behind the module tag, in a class that has `Tracer()`: `ZORV_TRACE(Warning) << "count = " << count;`
#define ZORV_TRACE(level) ZORV_TRACE_TO(Tracer(), level)
#define ZORV_TRACE_TO(tracer, level) OXA_TRACE(tracer, ::oxa::TraceLevel::level) << ::zorv::ModuleTag

namespace zorv {

constexpr const char* ModuleTag = "zorvpp\t";

} // namespace zorv
