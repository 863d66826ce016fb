#include "edrun/filter_set.h"

#include "edrun/digest_builder.h"
#include "edrun/edrun_reg.h"
#include "edrun/key_backup.h"
#include "edrun/name_normalizers.h"

#include <oxa/util/scope_exit.h>

namespace zorv::driver_load_filter {

ResultCode FilterSet::FinalConstruct() {
    return Boundary([&] {
        m_oneTimeHashFilters = CreateInstance<HashFilterSet, IHashFilterSet>(Locator());
        const auto mapper = GetInterface<IFileNameMapper>(Locator());
        m_oneTimeFileNameFilters =
            NameFilterSet::Create(Locator(), [mapper](auto& path) { CheckPathUnderSystemDirectory(*mapper, path); });
        m_oneTimeServiceFilters =
            NameFilterSet::Create(Locator(), std::bind_front(NormalizeServiceName, std::locale()));
        m_hashFilters = CreateInstance<HashFilterSet, IHashFilterSet>(Locator());
    });
}

ResultCode OXA_CALL FilterSet::Clear() {
    m_oneTimeHashFilters->Clear();
    m_oneTimeFileNameFilters->Clear();
    m_oneTimeServiceFilters->Clear();
    m_hashFilters->Clear();
    return result::Ok;
}

ResultCode OXA_CALL FilterSet::CommitChanges() {
    return Boundary([&] {
        const oxa::RegistryKey machine = helpers::OpenMachineKey(L"");

        NewStore store;
        WriteElamConfig(store);
        WriteOneTimeRules(store);
        ReplaceStore(machine.Get(), store);
    });
}

ResultCode OXA_CALL FilterSet::GetHashFilters(IHashFilterSet** filters) {
    return HandOutObject(filters, [this] { return m_hashFilters; });
}

ResultCode OXA_CALL FilterSet::GetOneTimeHashFilters(IHashFilterSet** filters) {
    return HandOutObject(filters, [this] { return m_oneTimeHashFilters; });
}

ResultCode OXA_CALL FilterSet::GetOneTimeFileNameFilters(INameFilterSet** filters) {
    return HandOutObject(filters, [this] { return m_oneTimeFileNameFilters; });
}

ResultCode OXA_CALL FilterSet::GetOneTimeServiceFilters(INameFilterSet** filters) {
    return HandOutObject(filters, [this] { return m_oneTimeServiceFilters; });
}

void FilterSet::WriteElamConfig(NewStore& store) const {
    const auto parts = m_hashFilters->SplitIntoParts();
    if (parts.empty())
        return;

    for (uint32_t index = 0; index < parts.size(); ++index) {
        const HashFilterSet& part = *parts[index];
        auto& block = store.elamValues.emplace_back(ElamKeyPath, Locator(), BlockValueName(index).c_str());
        const rules::RuleBlockHeader header = {.elementCount = part.GetAlgorithmCount()};
        rules::BuildBlob(block, oxa::BytesOf(header), [&](const auto& sink) { part.WriteElements(sink); });
    }

    DigestBuilder digest(parts.size(), Values());
    m_hashFilters->EnumerateHashSizes([&](uint32_t algorithm, uint32_t hashSize) { digest.Add(algorithm, hashSize); });
    digest.Build(store.elamValues.emplace_back(ElamKeyPath, Locator(), ConfigValueName));
}

void FilterSet::WriteOneTimeRules(NewStore& store) const {
    const uint32_t hashElements = m_oneTimeHashFilters->GetAlgorithmCount();
    const uint32_t elements = hashElements + m_oneTimeFileNameFilters->Count() + m_oneTimeServiceFilters->Count();
    const rules::RuleBlobHeader header = rules::MakeBlobHeader(elements, Values(), hashElements);
    const auto build = [&](helpers::RegistryWriter& writer) {
        rules::BuildBlob(writer, oxa::BytesOf(header), [&](const rules::ElementSink& sink) {
            m_oneTimeHashFilters->WriteElements(sink);
            m_oneTimeFileNameFilters->WriteNameElements(rules::ElementType::FileNameRule, sink);
            m_oneTimeServiceFilters->WriteNameElements(rules::ElementType::ServiceNameRule, sink);
        });
    };

    // The early-launch key holds the copy that is read back, and without rules too: the driver takes the service's
    // value, which a commit without rules leaves as it was.
    build(store.elamValues.emplace_back(ElamKeyPath, Locator(), OneTimeRulesValueName));
    if (elements != 0)
        build(store.oneTimeRules.emplace(ParametersKeyPath, Locator(), OneTimeRulesValueName));
}

// Any few of the blocks read as a valid set, so a commit that stops half-way has to be undone.
void FilterSet::ReplaceStore(HKEY machine, const NewStore& store) const {
    const oxa::CriticalSection::Guard guard(StoreLock());
    ThrowIfHiveUnloaded();
    const KeyBackup elamKey(ElamSubkey);
    helpers::ThrowIfNotDeleted(DeleteKey(machine, ElamSubkey), "Failed to delete Parameters/SDB");
    oxa::ScopeExit undoElamKey([&] { TraceIfNotRestored(elamKey.RestoreKey(), ElamKeyPath); });
    for (const helpers::RegistryWriter& value : store.elamValues)
        value.WriteRegistryValue();

    if (store.oneTimeRules) {
        const KeyBackup parameters(ParametersSubkey);
        oxa::ScopeExit undoOneTimeRules(
            [&] { TraceIfNotRestored(parameters.RestoreValue(OneTimeRulesValueName), ParametersKeyPath); });
        store.oneTimeRules->WriteRegistryValue();
        undoOneTimeRules.Dismiss();
    }
    undoElamKey.Dismiss();
}

void FilterSet::TraceIfNotRestored(LSTATUS status, const char* keyPath) const noexcept {
    if (status != ERROR_SUCCESS)
        ZORV_TRACE(Error) << "Failed to restore the stored rules. Registry key: " << keyPath << ", status = " << status;
}

} // namespace zorv::driver_load_filter
