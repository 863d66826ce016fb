#include "interception/event_enumerator.h"

#include "driver_client/application_requests.h"
#include "driver_client/sized_fetch.h"
#include "interception/offline_event.h"

namespace zorv {
namespace {

/// Nothing when the driver has no log for the application.
std::optional<uint32_t> ProbeLogSize(QRT_CLIENT_CONTEXT* context, uint32_t appId) {
    uint32_t logSize = 0;
    uint32_t returned = sizeof logSize;
    const HRESULT hr = QRT_AgGetOfflineEvents(context, appId, &logSize, &returned);
    if (hr == qrt::NotFound)
        return std::nullopt;
    ThrowIfFailed(hr);
    if (returned != sizeof logSize)
        throw HResultError(E_UNEXPECTED) << "The size of the offline log came in " << returned << " bytes.";
    return logSize;
}

std::vector<uint8_t> ReadOfflineEvents(QRT_CLIENT_CONTEXT* context, uint32_t appId) {
    const auto logSize = ProbeLogSize(context, appId);
    if (!logSize)
        return {};

    // The log may grow while it is asked for.
    const auto read = [&](void* buffer, uint32_t capacity, uint32_t* returned) -> qrt::RoundResult {
        *returned = capacity;
        const HRESULT hr = QRT_AgGetOfflineEvents(context, appId, buffer, returned);
        if (SUCCEEDED(hr) && *returned > capacity)
            return qrt::InvalidData;
        if (hr != qrt::InsufficientBuffer)
            return hr;
        const auto doubled = oxa::CheckedSum(uint64_t{2} * std::max(capacity, *returned));
        if (!doubled)
            return E_OUTOFMEMORY;
        Sleep(0);
        return qrt::Again{*doubled};
    };
    qrt::ReplyBytes log;
    const HRESULT hr = qrt::Fetch(log, *logSize, read);
    if (hr == qrt::InvalidData)
        throw ZorvppException(result::InvalidSize) << "The offline log does not fit the buffer that it came in.";
    ThrowIfFailed(hr);
    return log.Take();
}

} // namespace

oxa::objptr_t<EventEnumerator> EventEnumerator::Create(oxa::IServiceLocator* locator, QRT_CLIENT_CONTEXT* context,
                                                       uint32_t appId, std::shared_ptr<IServiceIdMap> dynamicHook) {
    oxa::objptr_t<EventEnumerator> enumerator;
    ThrowIfError(oxa::Construct(locator, enumerator, ReadOfflineEvents(context, appId), std::move(dynamicHook)));
    return enumerator;
}

ResultCode OXA_CALL EventEnumerator::Next(IEvent085** event) {
    if (!event)
        return result::InvalidArgument;
    if (m_rest.empty())
        return result::False;
    return Boundary([&] {
        // A record of no possible size ends the walk; any other failure leaves the position where it is.
        const oxa::ByteView rest = std::exchange(m_rest, {});
        const auto record = AsyncRecordView::Parse(rest);
        m_rest = rest;

        oxa::objptr_t<AsyncEvent> inner;
        ThrowIfError(oxa::Construct(Locator(), inner, nullptr));
        inner->SetMessage(record, *m_dynamicHook);
        oxa::objptr_t<OfflineEvent> offline;
        ThrowIfError(oxa::Construct(Locator(), offline, std::move(inner)));
        // That gives the event its own copy of the record.
        ThrowIfError(offline->Postpone(false));

        m_rest = rest.subspan(record.Bytes().size());
        *event = offline.detach();
    });
}

ResultCode OXA_CALL EventEnumerator::Reset() {
    m_rest = m_log;
    return result::Ok;
}

} // namespace zorv
