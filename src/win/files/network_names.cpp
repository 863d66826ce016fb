#include "files/network_names.h"

#include "files/kernel_name.h"
#include "utils/trace.h"

namespace zorv {
namespace {

using oxa::types::wstring_t;

constexpr std::wstring_view DfsClient = L"DfsClient";

/// `tail` begins with the backslash behind the redirector's name, and is never empty.
using UncBuilder = ResultCode(oxa::ITracer* tracer, std::wstring_view tail, wstring_t& unc);

void TraceNetworkPath(oxa::ITracer* tracer, std::wstring_view path) noexcept {
    ZORV_TRACE_TO(tracer, Detail) << "Network path = " << path;
}

/// A component such as `\;Z:00000000000003e7` names the connection and is no part of the path.
bool StartsWithConnection(std::wstring_view tail) noexcept {
    return tail.starts_with(L"\\;");
}

/// False when no component follows.
bool SkipComponent(std::wstring_view& tail) noexcept {
    const size_t next = tail.find(L'\\', 1);
    if (next != tail.npos)
        tail.remove_prefix(next);
    return next != tail.npos;
}

ResultCode BuildUnc(std::wstring_view tail, wstring_t& unc) {
    unc.assign(L"\\").append(tail);
    return result::Ok;
}

ResultCode BuildUncFromRedirectorPath(oxa::ITracer*, std::wstring_view tail, wstring_t& unc) {
    if (StartsWithConnection(tail) && !SkipComponent(tail))
        return result::InvalidPathName;
    if (tail.ends_with(L'\\'))
        tail.remove_suffix(1);
    return BuildUnc(tail, unc);
}

/// The first component is `Root` or a connection.
ResultCode BuildUncFromWinDfsPath(oxa::ITracer*, std::wstring_view tail, wstring_t& unc) {
    return SkipComponent(tail) ? BuildUnc(tail, unc) : result::InvalidPathName;
}

ResultCode BuildUncFromMupPath(oxa::ITracer* tracer, std::wstring_view tail, wstring_t& unc) {
    while (StartsWithConnection(tail)) {
        ZORV_TRACE_TO(tracer, Detail) << "Skip redirector. Network path = " << tail;
        if (!SkipComponent(tail))
            return result::InvalidPathName;
        TraceNetworkPath(tracer, tail);
    }
    if (StartsWithComponent(tail.substr(1), DfsClient))
        return ResolveNetworkDeviceName(tracer, tail.substr(1), unc);
    return BuildUnc(tail, unc);
}

struct Redirector {
    std::wstring_view name;
    UncBuilder* build;
};

constexpr Redirector Redirectors[] = {
    {L"LanmanRedirector", BuildUncFromRedirectorPath},
    {L"LanmanRedirecVFS", BuildUncFromRedirectorPath},
    {L"WinDfs", BuildUncFromWinDfsPath},
    {L"Mup", BuildUncFromMupPath},
    {L"MuV", BuildUncFromMupPath},
    {L"HGFS", BuildUncFromRedirectorPath},
    {DfsClient, BuildUncFromRedirectorPath},
};

} // namespace

ResultCode ResolveNetworkDeviceName(oxa::ITracer* tracer, std::wstring_view name, wstring_t& unc) {
    for (const Redirector& redirector : Redirectors) {
        if (StartsWithComponent(name, redirector.name)) {
            TraceNetworkPath(tracer, name);
            return redirector.build(tracer, name.substr(redirector.name.size()), unc);
        }
    }
    return result::NotFound;
}

} // namespace zorv
