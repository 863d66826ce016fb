#include "edrun/store_reader.h"

#include "edrun/edrun_reg.h"
#include "edrun/name_normalizers.h"
#include "rules/blob_reader.h"
#include "utils/trace.h"

namespace zorv::driver_load_filter {
namespace {

using rules::RuleBlobHeader;
using rules::RuleBlockHeader;

void CheckDigestSize(oxa::ByteView config) {
    using rules::HashDigestElement;

    constexpr size_t CountOffset = sizeof(RuleBlobHeader) + offsetof(HashDigestElement, recordCount);
    const uint64_t count = oxa::ReadAt<uint32_t>(config, CountOffset).value_or(0);
    if (config.size() != sizeof(RuleBlobHeader) + sizeof(HashDigestElement) + sizeof(rules::HashDigestRecord) * count) {
        throw ZorvppException(result::Unexpected)
            << "Incorrect blob size. Blob size = " << config.size() << ", Hash count = " << count;
    }
}

void ReadBlock(oxa::ByteView block, uint32_t number, IHashFilterSet& hashes) {
    const auto header = oxa::ReadAt<RuleBlockHeader>(block);
    if (!header) {
        throw ZorvppException(result::Unspecified)
            << "Blob is too small. Blob size = " << block.size() << ", Block number = " << number;
    }
    rules::ValidateHeader(block, *header);
    rules::ReadElements(block, sizeof(RuleBlockHeader), {rules::AddTo(hashes)});
}

/// Nothing when the key or the value does not exist.
std::optional<oxa::types::bytes_t> FetchOneTimeRules(oxa::IServiceLocator* locator, const char* keyPath) {
    helpers::StoragePtr storage;
    const ResultCode code = helpers::OpenForReading(locator, keyPath, storage);
    if (code == result::FileNotFound)
        return std::nullopt;
    if (Failed(code))
        throw helpers::StorageError(code) << "Registry key = " << keyPath;

    const helpers::StoredValue value(*storage, OneTimeRulesValueName);
    if (value.IsMissing())
        return std::nullopt;
    value.ThrowIfUnreadable("Error while GetValue from OneTimeRules");
    return value.Bytes();
}

} // namespace

rules::RuleSetValues ReadElamConfig(oxa::IRegistryStorage& elamKey) {
    const helpers::StoredValue value(elamKey, ConfigValueName);
    value.ThrowIfUnreadable();
    const oxa::types::bytes_t config = value.Bytes();
    if (config.empty())
        return {};

    const auto header = oxa::ReadAt<RuleBlobHeader>(config);
    if (!header)
        throw ZorvppException(result::Unspecified) << "Have read too few bytes. , Size" << config.size();
    rules::ValidateHeader(config, header->common, "Incorrect revision: ");
    if (header->common.elementCount != 0)
        CheckDigestSize(config);
    return {header->valueA, header->valueB};
}

void ReadElamBlocks(oxa::IServiceLocator* locator, IHashFilterSet& hashes) {
    helpers::StoragePtr storage;
    if (const ResultCode code = helpers::OpenForReading(locator, ElamKeyPath, storage); Failed(code))
        throw ZorvppException(code) << "Registry key = " << ElamKeyPath << ". Failed to create registry storage.";

    // The registry lists values in no documented order, and a later block may hold a newer rule for a hash.
    for (uint32_t number = 0;; ++number) {
        const helpers::StoredValue block(*storage, BlockValueName(number).c_str());
        if (block.IsMissing())
            return;
        // A block that cannot be read has no bytes, and is refused as too small.
        ReadBlock(block.Bytes(), number, hashes);
    }
}

void ReadOneTimeRules(oxa::IServiceLocator* locator, IHashFilterSet& hashes, INameFilterSet& serviceNames,
                      INameFilterSet& fileNames) {
    // Every commit leaves its copy, which stands also for the rules that a later one has dropped. A store without one
    // has its one-time rules where the driver takes them.
    auto blob = FetchOneTimeRules(locator, ElamKeyPath);
    if (!blob)
        blob = FetchOneTimeRules(locator, ParametersKeyPath);
    if (!blob || blob->empty())
        return;

    // A store of an earlier release may hold a file name that is refused now because it can never match: it is
    // dropped, and the rest of the store is still the host's.
    const auto addFileName = [&](const wchar_t* name, uint32_t verdict) {
        if (HasComponentWindowsChanges(name)) {
            ZORV_TRACE_TO(oxa::GetTracer(locator).get(), Warning)
                << "A stored one-time file-name rule that no file can match is dropped: " << name;
            return result::Ok;
        }
        return fileNames.Add(name, verdict::Enum{verdict});
    };
    rules::ReadBlobHeader(*blob);
    rules::ReadElements(
        *blob, sizeof(RuleBlobHeader),
        {.hashes = rules::AddTo(hashes), .fileNames = addFileName, .serviceNames = rules::AddTo(serviceNames)});
}

} // namespace zorv::driver_load_filter
