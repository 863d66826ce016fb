#pragma once

#include "rules/rule_records.h"
#include "utils/component.h"

#include <ctime>

namespace zorv::rules {

/// Gives `Base`, a component with an `IRuleSet`, its two values.
template <class Base>
class RuleSet : public Base {
public:
    using Base::Base;

    ResultCode OXA_CALL GetValueA(uint64_t& value) override {
        value = m_values.valueA;
        return result::Ok;
    }

    ResultCode OXA_CALL SetValueA(const uint64_t& value) override {
        m_values.valueA = value;
        return result::Ok;
    }

    ResultCode OXA_CALL GetValueB(uint64_t& value) override {
        value = m_values.valueB;
        return result::Ok;
    }

    void SetValueB(uint64_t value) noexcept { m_values.valueB = value; }

protected:
    RuleSetValues Values() const noexcept { return m_values; }

private:
    RuleSetValues m_values = {.valueB = static_cast<uint64_t>(_time64(nullptr))};
};

/// A new, empty `Set`.
template <class Set>
oxa::objptr_t<Set> CreateFilterSet(oxa::IServiceLocator* locator, Where where = Where::current()) {
    oxa::objptr_t<Set> set;
    ThrowIfError(oxa::CreateWithFinalConstruct(locator, set), "Failed to create FilterSet", where);
    return set;
}

/// Gives the caller of a method a reference of its own.
template <class Interface>
void HandOutFilterSet(oxa::IObject& set, Interface** out, Where where = Where::current()) {
    ThrowIfError(set.QueryInterface(Interface::Id, reinterpret_cast<void**>(out)),
                 "Failed to query IFilterSet from FilterSet", where);
}

} // namespace zorv::rules
