#include "driver_client/client_filter_requests.h"

#include "driver_client/client_requests.h"
#include "driver_client/request.h"

using namespace qrt;

namespace {

/// A request that holds the fixed part of a client filter record.
class FilterRequest : public Request {
public:
    FilterRequest(QRT_CLIENT_CONTEXT* context, Command command, const ClientFilterSettings& filter,
                  uint32_t blockCount) noexcept
        : Request(context, ClientKind::Plain, command) {
        constexpr uint32_t NameRoom = 32;

        uint32_t registrationValue = 0;
        QRT_ClientGetRegistrationValue(context, &registrationValue);
        const uint32_t nameLength = filter.name ? strnlen(filter.name, NameRoom) : 0;
        Tag(AllocationTag::Registration).Require(nameLength < NameRoom);
        U32(FilterForm(filter.id)).U32(registrationValue).U32(FieldOf(filter.id)).Value(filter.values);
        Bytes(filter.name, nameLength).Zeros(NameRoom - nameLength).U32(blockCount);
    }
};

/// The blocks before the first null one. Without any there is no array either.
std::span<const FilterParameterBlock* const> UpToNull(ParameterBlocks blocks) noexcept {
    size_t count = 0;
    while (blocks && blocks[count])
        ++count;
    return {count != 0 ? blocks : nullptr, count};
}

} // namespace

HRESULT QRT_ClientFilterAdd(QRT_CLIENT_CONTEXT* context, Command command, const ClientFilterSettings& filter,
                            ParameterBlocks blocks, uint32_t count, uint32_t* filterId) noexcept {
    FilterRequest request(context, command, filter, count);
    return AppendParameterBlocks(request, blocks, count)
        .Zeros(sizeof(FilterParameterBlock))
        .SendForOptionalValue(filterId);
}

HRESULT QRT_ClientFilterAdd3(QRT_CLIENT_CONTEXT* context, const ClientFilterSettings& filter, ParameterBlocks blocks,
                             uint32_t count, uint32_t* filterId) noexcept {
    return QRT_ClientFilterAdd(context, Command::ClientFilterAdd3, filter, blocks, count, filterId);
}

HRESULT QRT_ClientFilterAdd3List(QRT_CLIENT_CONTEXT* context, const ClientFilterSettings& filter,
                                 ParameterBlocks blocks, uint32_t* filterId) noexcept {
    const auto list = UpToNull(blocks);
    return QRT_ClientFilterAdd3(context, filter, list.data(), list.size(), filterId);
}

HRESULT QRT_ClientFilterAdd514(QRT_CLIENT_CONTEXT* context, uint32_t flag, uint32_t* filterId) noexcept {
    const Command command = flag ? Command::ClientFilterAdd514 : Command::ClientFilterAdd515;
    return FilterRequest(context, command, {.values = {0x12, 0x10, 0, 0, 5}}, 0).SendForOptionalValue(filterId);
}

HRESULT QRT_ClientFilterAdd54(QRT_CLIENT_CONTEXT* context, FilterSettings filter, uint32_t* filterId) noexcept {
    if (const HRESULT hr = QRT_ClientGetRegistrationValue(context, &filter.appId); FAILED(hr))
        return hr;
    return QRT_SendFilterAddRequest(context, Command::ClientFilterAdd54, filter, filterId);
}

HRESULT QRT_ClientFilterAdd54List(QRT_CLIENT_CONTEXT* context, FilterSettings filter, ParameterBlocks blocks,
                                  uint32_t* filterId) noexcept {
    const auto list = UpToNull(blocks);
    filter.parameters = list.data();
    filter.parameterCount = list.size();
    return QRT_ClientFilterAdd54(context, filter, filterId);
}
