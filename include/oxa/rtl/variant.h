#pragma once

#include <oxa/rtl/string.h>
#include <oxa/rtl/type_descriptor.h>
#include <oxa/rtl/vector.h>

#include <cstddef>

namespace oxa {

/// Codes up to 12, and 16, are scalars.
enum class VariantTypeCode : uint32_t {
    Empty = 0,
    UInt32 = 6,
    Object = 13,
    String = 14,
    WideString = 15,
    Record = 17,
    ByteVector = 0x1007,
    ByteVectorReference = 0x5007, ///< flag 0x4000: the payload points to a value that the variant does not own
};

/// The payload of `VariantTypeCode::Record`. Without an allocator the variant does not own the record.
struct DescribedRecord {
    void* data = nullptr;
    const TypeDescriptor* type = nullptr;
    objptr_t<IAllocator> allocator;
};

/// A tagged value, as a host's storages and property interfaces exchange it.
class VariantValue {
public:
    VariantValue() noexcept = default;
    explicit VariantValue(types::bytes_t bytes) noexcept { Set(VariantTypeCode::ByteVector, std::move(bytes)); }
    VariantValue(const VariantValue&) = delete;
    VariantValue& operator=(const VariantValue&) = delete;
    ~VariantValue() { Clear(); }

    VariantTypeCode Type() const noexcept { return m_type; }

    /// The caller has checked `Type`.
    template <class T>
    const T& Payload() const noexcept {
        return *std::launder(reinterpret_cast<const T*>(m_payload));
    }

    /// `T` is the payload that `type` stands for.
    template <class T>
    void Set(VariantTypeCode type, T payload) noexcept {
        static_assert(sizeof(T) <= sizeof(m_payload));
        Clear();
        new (m_payload) T(std::move(payload));
        m_type = type;
    }

    /// Destroys the payload and leaves the variant empty and zeroed.
    void Clear() noexcept;

private:
    VariantTypeCode m_type = VariantTypeCode::Empty;
    uint32_t m_padding = 0;
    alignas(8) std::byte m_payload[32] = {};
};
static_assert(sizeof(VariantValue) == 40);

/// A copy of the variant's bytes, with their allocator. Any other kind of value throws `std::bad_cast`.
types::bytes_t VariantCastToByteVector(const VariantValue& value);

inline void VariantCastToByteVector(const VariantValue& value, types::bytes_t& bytes) {
    bytes.move_assign(VariantCastToByteVector(value));
}

} // namespace oxa
