#include "rules/blob_reader.h"

#include "rules/checksum.h"
#include "utils/errors.h"

namespace zorv::rules {
namespace {

ZorvppException IncorrectBlob(Where where = Where::current()) noexcept {
    return ZorvppException(result::Unspecified, where) << "Incorrect blob";
}

/// A piece that has to lie inside the blob.
template <class T>
T Require(const std::optional<T>& piece, Where where = Where::current()) {
    if (!piece)
        throw IncorrectBlob(where);
    return *piece;
}

void ThrowIfNotAdded(ResultCode code, Where where = Where::current()) {
    ThrowIfError(code, "Add rule failed while parse blob", where);
}

// In the three functions below, `rest` runs from the start of an element to the end of the blob.

template <class Element>
Element ReadElementHead(oxa::ByteView rest) {
    const Element element = Require(oxa::ReadAt<Element>(rest));
    if (element.head.size < sizeof(Element))
        throw IncorrectBlob();
    return element;
}

void ReadHashRules(oxa::ByteView rest, const decltype(RuleTargets::hashes)& add) {
    const auto element = ReadElementHead<HashRuleElement>(rest);
    const uint64_t count = element.count;
    oxa::ByteReader hashes(Require(oxa::Slice(rest, element.hashesOffset, count * element.hashSize)));
    oxa::ByteReader verdicts(Require(oxa::Slice(rest, element.verdictsOffset, count * sizeof(uint32_t))));

    HashInfo info;
    info.algorithm = element.algorithm;
    while (const auto verdict = verdicts.Read<uint32_t>()) {
        info.hash.clear();
        info.hash.append(Require(hashes.Take(element.hashSize)));
        ThrowIfNotAdded(add(info, *verdict));
    }
}

void ReadNameRule(oxa::ByteView rest, const decltype(RuleTargets::fileNames)& add) {
    const auto element = ReadElementHead<NameRuleElement>(rest);
    const std::wstring name = oxa::ReadText(Require(oxa::Slice(rest, element.nameOffset, element.nameSize)));
    ThrowIfNotAdded(add(name.c_str(), element.verdict));
}

} // namespace

void ValidateHeader(oxa::ByteView blob, const RuleBlockHeader& header, const char* versionText) {
    if (header.version != FormatVersion)
        throw ZorvppException(result::Unspecified) << versionText << header.version;
    if (header.compatibilityVersion != CompatibilityVersion) {
        throw ZorvppException(result::Unspecified)
            << "Incorrect compatibility version: " << header.compatibilityVersion;
    }
    if (const uint32_t computed = ComputeChecksum(blob); computed != header.checksum) {
        throw ZorvppException(result::InvalidSignature)
            << "Checksum mismatch. Expected checksum = " << computed << ", Actual checksum = " << header.checksum;
    }
}

RuleBlobHeader ReadBlobHeader(oxa::ByteView blob) {
    const auto header = oxa::ReadAt<RuleBlobHeader>(blob);
    if (!header)
        throw ZorvppException(result::Unspecified) << "Blob is too small. Blob size = " << blob.size();
    ValidateHeader(blob, header->common);
    return *header;
}

void ReadElements(oxa::ByteView blob, uint32_t headerSize, const RuleTargets& targets) {
    if (blob.size() < headerSize)
        throw ZorvppException(result::Unspecified) << "Blob is too small";

    uint64_t offset = headerSize;
    for (uint32_t left = Require(oxa::ReadAt<RuleBlockHeader>(blob)).elementCount; left != 0; --left) {
        const oxa::ByteView rest = Require(oxa::Slice(blob, offset));
        const ElementHead head = Require(oxa::ReadAt<ElementHead>(rest));
        if (head.type == ElementType::HashRules) {
            ReadHashRules(rest, targets.hashes);
        } else if (head.type == ElementType::FileNameRule && targets.fileNames) {
            ReadNameRule(rest, targets.fileNames);
        } else if (head.type == ElementType::ServiceNameRule && targets.serviceNames) {
            ReadNameRule(rest, targets.serviceNames);
        } else {
            throw ZorvppException(result::Unspecified)
                << "type: " << static_cast<uint32_t>(head.type) << ". Unexpected element type";
        }
        offset += head.size;
    }
}

} // namespace zorv::rules
