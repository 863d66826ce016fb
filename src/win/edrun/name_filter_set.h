#pragma once

#include "rules/blob_builder.h"

#include <zorv/load_rules.h>

#include <vector>

namespace zorv::driver_load_filter {

/// Rules by the file name or by the service name of a driver. It keeps and compares normalised names only.
class NameFilterSet : public Component<INameFilterSet> {
public:
    /// Rewrites a name in place, or throws.
    using Normalizer = std::function<void(std::wstring& name)>;

    static oxa::objptr_t<NameFilterSet> Create(oxa::IServiceLocator* locator, Normalizer normalizer);
    NameFilterSet(oxa::IServiceLocator* locator, Normalizer normalizer)
        : Component(locator), m_normalizer(std::move(normalizer)) {}

    ResultCode OXA_CALL Lookup(const wchar_t* name, Verdict& verdict) override;
    ResultCode OXA_CALL Delete(const wchar_t* name) override;
    ResultCode OXA_CALL Add(const wchar_t* name, Verdict verdict) override;

    void Clear() noexcept { m_entries.clear(); }
    uint32_t Count() const noexcept { return m_entries.size(); }

    /// One element a rule, in the order of their arrival. The sink is called once.
    void WriteNameElements(rules::ElementType type, const rules::ElementSink& sink) const;

private:
    struct NameRuleEntry {
        std::wstring name;
        uint32_t verdict;
    };

    std::wstring Normalize(const wchar_t* name) const;
    std::vector<NameRuleEntry>::const_iterator Find(const wchar_t* name) const;

    std::vector<NameRuleEntry> m_entries;
    Normalizer m_normalizer;
};

} // namespace zorv::driver_load_filter
