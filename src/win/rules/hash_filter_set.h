#pragma once

#include "rules/hash_rule_list.h"

namespace zorv::rules {

/// The hash rules of either filter behind that filter's interface.
template <class Interface, bool AcceptBareMd5>
class BasicHashFilterSet : public Component<Interface> {
public:
    using Component<Interface>::Component;
    using Verdict = typename Interface::Verdict;

    ResultCode OXA_CALL Lookup(const HashInfo& info, Verdict& verdict) override {
        const HashRuleEntry* entry = m_rules.Find(info);
        if (!entry)
            return result::NotFound;
        verdict.value = entry->verdict;
        return result::Ok;
    }

    ResultCode OXA_CALL Delete(const HashInfo& info) override {
        const HashRuleEntry* entry = m_rules.Find(info);
        if (!entry)
            return result::NotFound;
        m_rules.Remove(*entry);
        return result::Ok;
    }

    ResultCode OXA_CALL Add(const HashInfo& info, Verdict verdict) override {
        return this->Boundary([&] {
            CheckHashSize(info.hash.size(), info.algorithm, AcceptBareMd5);
            m_rules.Append(info, verdict.value);
        });
    }

    void Clear() noexcept { m_rules.Clear(); }
    uint32_t GetAlgorithmCount() const { return m_rules.GetAlgorithmCount(); }
    void WriteElements(const ElementSink& sink) const { m_rules.WriteElements(sink); }

protected:
    HashRuleList m_rules;
};

} // namespace zorv::rules
