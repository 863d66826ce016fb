#include "sim/driver/collections.h"

namespace sim {
namespace {

using Elements = std::vector<Bytes>;

Bytes DataOf(const Exchange& exchange) {
    return Bytes(BytesAt(exchange.request, 28, exchange.U32(24)));
}

bool Has(const Elements& elements, const Bytes& element) {
    return std::ranges::find(elements, element) != elements.end();
}

void Add(Elements& elements, const Elements& added) {
    for (const Bytes& element : added) {
        if (!Has(elements, element))
            elements.push_back(element);
    }
}

Elements Split(ByteView list, bool strings) {
    Elements elements;
    for (size_t offset = 0; offset < list.size(); offset += elements.back().size()) {
        const size_t size = strings ? U32At(list, std::exchange(offset, offset + 4)) : 4;
        elements.emplace_back(BytesAt(list, offset, size));
    }
    return elements;
}

Bytes Join(const Elements& elements, bool strings) {
    Bytes list;
    for (const Bytes& element : elements)
        (strings ? list.U32(element.size()) : list).Append(element);
    return list;
}

} // namespace

Collections::Collections(Driver& driver) : m_driver(driver) {
    driver.On(0x6a4, [this](Exchange& exchange) { return Create(exchange); });
    driver.On(0x6a5, [this](Exchange& exchange) { return Open(exchange); });
    driver.On(0x6a9, [this](Exchange& exchange) { return DeletePersistent(exchange); });

    OnCollection(0x6a8, [](Collection& collection, Exchange&) {
        --collection.openCount;
        return S_OK;
    });
    OnCollection(0x6aa, [](Collection&, Exchange&) { return S_OK; });
    OnCollection(0x6ab, [](Collection& collection, Exchange& exchange) {
        return Has(collection.elements, DataOf(exchange)) ? S_OK : NotFound;
    });
    OnCollection(0x6ac, [](Collection& collection, Exchange& exchange) {
        Add(collection.elements, {DataOf(exchange)});
        return S_OK;
    });
    OnCollection(0x6ad, [](Collection& collection, Exchange& exchange) {
        return std::erase(collection.elements, DataOf(exchange)) != 0 ? S_OK : NotFound;
    });
    OnCollection(0x6b2, [](Collection& collection, Exchange&) {
        collection.elements.clear();
        return S_OK;
    });
    OnLists(true, 0x6b0, 0x6ae, 0x6b3);
    OnLists(false, 0x6b1, 0x6af, 0x6b4);
}

bool Collections::Contains(uint32_t id, uint32_t number) const {
    const std::lock_guard guard(m_lock);
    return m_collections.contains(id) && Has(m_collections.at(id).elements, Words({number}));
}

uint32_t Collections::OpenCount() const {
    const std::lock_guard guard(m_lock);
    uint32_t count = 0;
    for (const auto& [id, collection] : m_collections)
        count += collection.openCount;
    return count;
}

HRESULT Collections::Create(Exchange& exchange) {
    Collection collection = {.appId = exchange.U32(16), .type = exchange.U32(20)};
    if (exchange.U32(24) == 3)
        collection.persistentId = Bytes(BytesAt(exchange.request, 28, 16));

    const std::lock_guard guard(m_lock);
    if (!collection.persistentId.empty() && FindPersistent(collection.appId, collection.persistentId))
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    const uint32_t id = FirstId + m_collections.size();
    m_collections[id] = collection;
    return exchange.Reply(Words({id}));
}

HRESULT Collections::Open(Exchange& exchange) {
    const std::lock_guard guard(m_lock);
    const auto id = FindPersistent(exchange.U32(16), BytesAt(exchange.request, 24, 16));
    if (!id || m_collections[*id].type != exchange.U32(20))
        return NotFound;
    ++m_collections[*id].openCount;
    return exchange.Reply(Words({*id}));
}

HRESULT Collections::DeletePersistent(Exchange& exchange) {
    const std::lock_guard guard(m_lock);
    const auto id = FindPersistent(exchange.U32(16), BytesAt(exchange.request, 20, 16));
    if (!id)
        return NotFound;
    m_collections[*id].persistentId.clear();
    return S_OK;
}

void Collections::OnCollection(uint32_t command, std::function<HRESULT(Collection&, Exchange&)> handler) {
    m_driver.On(command, [this, handler](Exchange& exchange) {
        const std::lock_guard guard(m_lock);
        const auto found = m_collections.find(exchange.U32(20));
        if (found == m_collections.end() || found->second.appId != exchange.U32(16) || found->second.openCount == 0)
            return E_INVALIDARG;
        return handler(found->second, exchange);
    });
}

void Collections::OnLists(bool strings, uint32_t set, uint32_t modify, uint32_t get) {
    OnCollection(set, [=](Collection& collection, Exchange& exchange) {
        collection.elements.clear();
        Add(collection.elements, Split(DataOf(exchange), strings));
        return S_OK;
    });
    OnCollection(modify, [=](Collection& collection, Exchange& exchange) {
        const uint32_t addedSize = exchange.U32(24);
        Add(collection.elements, Split(BytesAt(exchange.request, 32, addedSize), strings));
        for (const Bytes& element : Split(BytesAt(exchange.request, 32 + addedSize, exchange.U32(28)), strings))
            std::erase(collection.elements, element);
        return S_OK;
    });
    OnCollection(get, [=](Collection& collection, Exchange& exchange) {
        return exchange.Reply(Join(collection.elements, strings));
    });
}

std::optional<uint32_t> Collections::FindPersistent(uint32_t appId, ByteView persistentId) const {
    for (const auto& [id, collection] : m_collections) {
        if (collection.appId == appId && std::ranges::equal(collection.persistentId, persistentId))
            return id;
    }
    return std::nullopt;
}

} // namespace sim
