#pragma once

// Short ways to the rules and values of either kind of set.

#include "support/results.h"

#include <zorv/load_rules.h>

template <class Set, class List>
oxa::objptr_t<List> ListOf(Set& set, oxa::ResultCode (OXA_CALL Set::*get)(List**)) {
    oxa::objptr_t<List> list;
    EXPECT_OK((set.*get)(list.put()));
    return list;
}

template <class Set>
auto Hashes(const oxa::objptr_t<Set>& set) {
    return ListOf(*set, &Set::GetHashFilters);
}

template <class List, class Key>
oxa::ResultCode Add(const oxa::objptr_t<List>& list, const Key& key, uint32_t verdict) {
    typename List::Verdict value;
    value.value = verdict;
    return list->Add(key, value);
}

constexpr uint32_t NoRule = 0x8000004c;

/// The verdict, or the code of the look-up's failure.
template <class List, class Key>
uint32_t VerdictOf(const oxa::objptr_t<List>& list, const Key& key) {
    typename List::Verdict verdict;
    const oxa::ResultCode code = list->Lookup(key, verdict);
    return code == 0 ? verdict.value : code;
}

inline uint64_t ValueA(const oxa::objptr_t<zorv::IRuleSet>& set) {
    uint64_t value = 1;
    EXPECT_OK(set->GetValueA(value));
    return value;
}

inline uint64_t ValueB(const oxa::objptr_t<zorv::IRuleSet>& set) {
    uint64_t value = 1;
    EXPECT_OK(set->GetValueB(value));
    return value;
}
