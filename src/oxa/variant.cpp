#include <oxa/rtl/variant.h>

#include <oxa/rtl/exception.h>

namespace oxa {

void VariantValue::Clear() noexcept {
    static_assert(offsetof(VariantValue, m_payload) == 8);

    switch (std::exchange(m_type, VariantTypeCode::Empty)) {
    case VariantTypeCode::Object:
        std::destroy_at(&Payload<objptr_t<IObject>>());
        break;
    case VariantTypeCode::String:
        std::destroy_at(&Payload<types::string_t>());
        break;
    case VariantTypeCode::WideString:
        std::destroy_at(&Payload<types::wstring_t>());
        break;
    case VariantTypeCode::ByteVector:
        std::destroy_at(&Payload<types::bytes_t>());
        break;
    case VariantTypeCode::Record: {
        const auto& record = Payload<DescribedRecord>();
        if (record.data && record.allocator) {
            if (record.type)
                record.type->helper->Destroy(record.data);
            record.allocator->Free(record.data);
        }
        std::destroy_at(&record);
        break;
    }
    default:
        break;
    }
    std::ranges::fill(m_payload, std::byte());
}

types::bytes_t VariantCastToByteVector(const VariantValue& value) {
    const types::bytes_t* bytes = nullptr;
    if (value.Type() == VariantTypeCode::ByteVector)
        bytes = &value.Payload<types::bytes_t>();
    else if (value.Type() == VariantTypeCode::ByteVectorReference)
        bytes = value.Payload<const types::bytes_t*>();
    if (!bytes)
        throw BadCast();
    return *bytes;
}

} // namespace oxa
