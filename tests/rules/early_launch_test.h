#pragma once

#include "rule_lists.h"
#include "support/blobs.h"

#include "support/library_test.h"

#include "sim/host/fixed_name_mapper.h"
#include "sim/windows/import_replacement.h"
#include "sim/windows/registry.h"

#include <atomic>

/// A filter manager with an empty hive of its own.
class EarlyLaunchTest : public LibraryTest {
protected:
    using IFilterManager = zorv::driver_load_filter::IFilterManager;
    using IFilterSet = zorv::driver_load_filter::IFilterSet;
    using SetPtr = oxa::objptr_t<IFilterSet>;
    using Values = sim::ScopedKey::Values;

    EarlyLaunchTest() {
        host.environment.Set(L"SystemRoot", systemRoot.Path());
        host.locator.Publish(zorv::IFileNameMapper::Id, mapper);
        manager = host.Create<IFilterManager>(zorv::class_id::DriverLoadFilterManager);
    }

    SetPtr NewSet() {
        SetPtr set;
        EXPECT_OK(manager->CreateNewFilterSet(set.put()));
        return set;
    }

    SetPtr ActiveSet() {
        SetPtr set;
        EXPECT_OK(manager->GetActiveFilterSet(set.put()));
        return set;
    }

    /// Sets `waits` when thread `waiter` has to wait for a lock of the library's that thread `owner` holds.
    sim::ScopedImport WatchLockWaits(const std::atomic<DWORD>& waiter, const std::atomic<DWORD>& owner,
                                     std::atomic<bool>& waits) {
        return SIM_REPLACE(library.Module(), EnterCriticalSection, [&](auto original, CRITICAL_SECTION* section) {
            if (GetCurrentThreadId() == waiter && TryEnterCriticalSection(section))
                return;
            if (GetCurrentThreadId() == waiter && HandleToULong(section->OwningThread) == owner)
                waits = true;
            original(section);
        });
    }

    static auto OneTimeHashes(const SetPtr& set) { return ListOf(*set, &IFilterSet::GetOneTimeHashFilters); }
    static auto FileNames(const SetPtr& set) { return ListOf(*set, &IFilterSet::GetOneTimeFileNameFilters); }
    static auto ServiceNames(const SetPtr& set) { return ListOf(*set, &IFilterSet::GetOneTimeServiceFilters); }

    sim::SystemRoot systemRoot;
    sim::FixedNameMapper mapper{LR"(\Device\HarddiskVolume2\Windows)"};
    oxa::objptr_t<IFilterManager> manager;
    sim::ScopedKey elam{R"(ELAM\Corvane Lab)"};
    sim::ScopedKey parameters{R"(System\CurrentControlSet\Services\edrun\Parameters)"};
};
