#include "interception/pid_list.h"

namespace zorv {

oxa::objptr_t<PidList> PidList::Create(oxa::IServiceLocator* locator, IApplication0811& application) {
    auto list = CreateInstance<PidList, IPidList>(locator);
    oxa::objptr_t<IApplicationCollections> collections;
    ThrowIfError(application.GetCollections(collections.put()));
    oxa::objptr_t<ICollection> collection;
    ThrowIfError(collections->CreateCollection(collection_type::ProcessIds, collection.put()));
    ThrowIfError(list->SetCollection(collection.get()));
    return list;
}

ResultCode OXA_CALL PidList::Add(uint32_t processId) {
    return m_collection ? m_collection->Add(processId) : result::NotInitialized;
}

ResultCode OXA_CALL PidList::Remove(uint32_t processId) {
    return m_collection ? m_collection->Remove(processId) : result::NotInitialized;
}

ResultCode OXA_CALL PidList::Reserved() {
    return result::Ok;
}

ResultCode OXA_CALL PidList::Clear() {
    return m_collection ? m_collection->Clear() : result::NotInitialized;
}

ResultCode OXA_CALL PidList::Contains(uint32_t processId) {
    const ResultCode code = m_collection ? m_collection->Match(processId) : result::NotInitialized;
    return code == result::NotFound ? result::False : code;
}

ResultCode OXA_CALL PidList::GetCollection(ICollection** collection) {
    if (!m_collection)
        return result::NotInitialized;
    return m_collection->QueryInterface(ICollection::Id, reinterpret_cast<void**>(collection));
}

ResultCode OXA_CALL PidList::SetCollection(oxa::IObject* collection) {
    // The list may hold the only reference to the very collection that it is given.
    const auto previous = std::move(m_collection);
    return oxa::TryQueryInterface(collection, m_collection);
}

} // namespace zorv
