#include "sim/driver/event.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint32_t HeaderSize = 52;
constexpr uint32_t RecordHeadSize = 32;
constexpr uint32_t LoggedHeadSize = 44;

Bytes EncodeParameters(const std::vector<Event::Parameter>& parameters) {
    Bytes list;
    for (const auto& [id, value, flags] : parameters) {
        Bytes room = value;
        if (flags & 0x1)
            room.resize(4);
        list.U32(value.size()).U32(id).U32(flags).Append(room);
    }
    return list;
}

Bytes EncodeFilters(const std::vector<Event::FilterRecord>& filters) {
    Bytes records;
    for (const Event::FilterRecord& filter : filters) {
        const Bytes list = EncodeParameters(filter.parameters);
        records
            .Append(Words({RecordHeadSize + list.size(), filter.appId, filter.filterId, filter.flags, filter.extra,
                           RecordHeadSize, filter.parameters.size(), filter.presetVerdict}))
            .Append(list);
    }
    return records;
}

} // namespace

Event& Event::Process(uint64_t id) {
    processId = id;
    return *this;
}

Event& Event::Thread(uint64_t id) {
    threadId = id;
    return *this;
}

Event& Event::With(uint32_t id, Bytes value, uint32_t flags) {
    parameters.push_back({id, std::move(value), flags});
    return *this;
}

Event& Event::WithoutId() {
    hasId = false;
    return *this;
}

Event& Event::For(FilterRecord record) {
    filters.push_back(std::move(record));
    return *this;
}

Event& Event::PaddedTo(uint32_t size) {
    paddedSize = size;
    return *this;
}

std::wstring Event::FileName() const {
    for (const uint32_t id : {0x55, 0x0b}) {
        if (const auto name = std::ranges::find(parameters, id, &Parameter::id); name != parameters.end())
            return TerminatedTextAt(Bytes(name->value).Zeros(3), 0);
    }
    return {};
}

Bytes Event::Encode(uint32_t mark) const {
    std::vector<Parameter> common = parameters;
    if (hasId)
        common.insert(common.begin(), {0x309, Bytes().U64(FirstEventId + mark)});
    Bytes body = EncodeParameters(common);
    const Bytes records = EncodeFilters(filters);
    while (HeaderSize + body.size() + records.size() < paddedSize)
        body.U8(body.size() % 251 + mark);

    const uint32_t recordsOffset = HeaderSize + body.size();
    return Words({mark, recordsOffset + records.size(), hookId, major, minor})
        .U64(threadId)
        .U64(processId)
        .Append(Words({recordsOffset, filters.size(), HeaderSize, common.size()}))
        .Append(body)
        .Append(records);
}

Bytes Event::EncodeLogged(const FilterRecord& filter, uint64_t mark) const {
    std::vector<Parameter> all;
    if (hasId)
        all.push_back({0x309, Bytes().U64(FirstEventId + mark)});
    if (filter.appId != 0)
        all.push_back({0x30a, Words({filter.appId}), 0x1});
    if (mark != 0)
        all.push_back({0x30b, Bytes().U64(mark)});
    all.insert(all.end(), parameters.begin(), parameters.end());

    const Bytes list = EncodeParameters(all);
    return Words({static_cast<uint32_t>(mark), LoggedHeadSize + list.size(), hookId, major, minor, filter.filterId,
                  filter.flags, filter.extra, static_cast<uint32_t>(processId), static_cast<uint32_t>(threadId),
                  all.size()})
        .Append(list);
}

} // namespace sim
