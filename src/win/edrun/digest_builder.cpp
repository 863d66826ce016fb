#include "edrun/digest_builder.h"

#include <ranges>

namespace zorv::driver_load_filter {

using rules::HashDigestElement;
using rules::HashDigestRecord;

void DigestBuilder::Add(uint32_t algorithm, uint32_t hashSize) {
    auto record = std::ranges::find(m_records, algorithm, &HashDigestRecord::algorithm);
    if (record == m_records.end())
        record = m_records.insert(record, {algorithm, hashSize, 0});
    if (record->hashSize != hashSize) {
        throw ZorvppException(result::Unexpected) << "Hash size does not match algorithm. Expected size = " << hashSize
                                                  << ". Actual size = " << record->hashSize;
    }
    ++record->hashCount;
}

void DigestBuilder::Build(helpers::RegistryWriter& writer) const {
    const rules::RuleBlobHeader header = rules::MakeBlobHeader(1, m_values, m_blockCount);
    const HashDigestElement element = {
        .head = {sizeof(HashDigestElement) + sizeof(HashDigestRecord) * m_records.size(), rules::ElementType::Digest},
        .recordCount = m_records.size(),
        .recordsOffset = sizeof(HashDigestElement)};

    rules::BuildBlob(writer, oxa::BytesOf(header), [&](const rules::ElementSink& sink) {
        sink(oxa::BytesOf(element));
        for (const HashDigestRecord& record : std::views::reverse(m_records))
            sink(oxa::BytesOf(record));
    });
}

} // namespace zorv::driver_load_filter
