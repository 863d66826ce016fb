#pragma once

#include "utils/component.h"

#include <zorv/interception.h>

namespace zorv {

/// A collection of numbers, presented as a list of processes.
class PidList : public Component<IPidListCollectionAccess, oxa::Generations<IPidList2, IPidList>> {
public:
    /// A list with a new collection of the application. Throws.
    static oxa::objptr_t<PidList> Create(oxa::IServiceLocator* locator, IApplication0811& application);

    using Component::Component;

    ResultCode OXA_CALL Add(uint32_t processId) override;
    ResultCode OXA_CALL Remove(uint32_t processId) override;
    ResultCode OXA_CALL Reserved() override;
    ResultCode OXA_CALL Clear() override;
    ResultCode OXA_CALL Contains(uint32_t processId) override;

    ResultCode OXA_CALL GetCollection(ICollection** collection) override;
    ResultCode OXA_CALL SetCollection(oxa::IObject* collection) override;

private:
    oxa::objptr_t<IUlongCollection> m_collection;
};

} // namespace zorv
