#pragma once

#include <oxa/util/byte_reader.h>

#include <boost/crc.hpp>

namespace zorv::rules {

/// A blob begins with the checksum of all that follows.
constexpr uint32_t ChecksumSize = sizeof(uint32_t);

/// Feeds a running checksum with the blocks that pass through it.
class Crc32Counter {
public:
    explicit Crc32Counter(boost::crc_32_type& crc) noexcept : m_crc(crc) {}

    oxa::ByteView operator()(oxa::ByteView block) const noexcept {
        m_crc.process_bytes(block.data(), block.size());
        return block;
    }

private:
    boost::crc_32_type& m_crc;
};

/// The caller has checked that the blob has room for a checksum.
inline uint32_t ComputeChecksum(oxa::ByteView blob) noexcept {
    boost::crc_32_type crc;
    Crc32Counter{crc}(blob.subspan(ChecksumSize));
    return crc.checksum();
}

} // namespace zorv::rules
