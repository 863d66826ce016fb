#pragma once

// The checks and the element walk of stored blobs. What is wrong with a blob is thrown as `ZorvppException`.

#include "rules/rule_records.h"

#include <oxa/util/byte_reader.h>
#include <zorv/load_rules.h>

#include <functional>

namespace zorv::rules {

/// Where the rules of a blob go. An element whose target is empty is refused.
struct RuleTargets {
    std::function<ResultCode(const HashInfo& info, uint32_t verdict)> hashes;
    std::function<ResultCode(const wchar_t* name, uint32_t verdict)> fileNames = {};
    std::function<ResultCode(const wchar_t* name, uint32_t verdict)> serviceNames = {};
};

/// A target that adds to `list`, which outlives it.
template <class Key, class VerdictEnum>
auto AddTo(IRuleList<Key, VerdictEnum>& list) {
    return [&list](Key key, uint32_t verdict) { return list.Add(key, VerdictEnum{verdict}); };
}

/// Checks the two versions and the checksum of the blob that begins with `header`.
void ValidateHeader(oxa::ByteView blob, const RuleBlockHeader& header, const char* versionText = "Incorrect version: ");

/// The checked header of a blob that begins with a `RuleBlobHeader`.
RuleBlobHeader ReadBlobHeader(oxa::ByteView blob);

/// Adds the rules of the elements behind the first `headerSize` bytes. Those in front of a failure stay added.
void ReadElements(oxa::ByteView blob, uint32_t headerSize, const RuleTargets& targets);

} // namespace zorv::rules
