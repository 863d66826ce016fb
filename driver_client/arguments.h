#pragma once

// What callers hand to the request functions.

#include <oxa/util/byte_reader.h>

namespace qrt {

/// A field of a caller's record, which need not be aligned; zeros without a record. Not for the driver's bytes: the
/// caller vouches for the record's length.
template <oxa::PlainData T = uint32_t>
T FieldOf(const void* record, uint32_t offset = 0) noexcept {
    T field = {};
    if (record)
        std::memcpy(&field, static_cast<const uint8_t*>(record) + offset, sizeof field);
    return field;
}

/// Writes an output unless it is null.
template <class T>
void Put(T* out, const std::type_identity_t<T>& value) noexcept {
    if (out)
        *out = value;
}

} // namespace qrt
