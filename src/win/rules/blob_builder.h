#pragma once

#include "rules/registry_storage.h"
#include "rules/rule_records.h"

#include <functional>

namespace zorv::rules {

/// Takes finished elements.
using ElementSink = std::function<void(oxa::ByteView elements)>;
/// Hands all the elements of a blob to the sink.
using ElementSource = std::function<void(const ElementSink& sink)>;

RuleBlobHeader MakeBlobHeader(uint32_t elementCount, RuleSetValues values, uint32_t hashElementCount) noexcept;

/// Fills an empty writer with the header, whose checksum is set on the way, and the elements. Nothing is stored yet.
void BuildBlob(helpers::RegistryWriter& writer, oxa::ByteView header, const ElementSource& source);

} // namespace zorv::rules
