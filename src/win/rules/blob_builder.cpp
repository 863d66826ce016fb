#include "rules/blob_builder.h"

#include "rules/checksum.h"

namespace zorv::rules {

RuleBlobHeader MakeBlobHeader(uint32_t elementCount, RuleSetValues values, uint32_t hashElementCount) noexcept {
    return {.common = {.headerSize = sizeof(RuleBlobHeader), .elementCount = elementCount},
            .valueB = values.valueB,
            .valueA = values.valueA,
            .hashElementCount = hashElementCount};
}

void BuildBlob(helpers::RegistryWriter& writer, oxa::ByteView header, const ElementSource& source) {
    boost::crc_32_type crc;
    const Crc32Counter counter(crc);
    const ElementSink sink = [&](oxa::ByteView block) { writer.Append(counter(block)); };

    sink(header.subspan(ChecksumSize));
    source(sink);
    const uint32_t checksum = crc.checksum();
    writer.Prepend(oxa::BytesOf(checksum));
}

} // namespace zorv::rules
