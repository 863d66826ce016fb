#include "driver_client/context.h"

namespace qrt {

HRESULT CheckContext(const QRT_CLIENT_CONTEXT* context, ClientKind kind) noexcept {
    if (!context)
        return E_INVALIDARG;
    if (context->m_Port == INVALID_HANDLE_VALUE)
        return E_NOINTERFACE;
    return kind == ClientKind::Any || kind == context->m_Kind ? S_OK : E_UNEXPECTED;
}

ContextBuffer::ContextBuffer(const QRT_CLIENT_CONTEXT& context, uint32_t size, AllocationTag tag) noexcept
    : m_context(&context), m_block(context.m_Alloc(context.m_AllocatorContext, size, tag)), m_size(m_block ? size : 0) {
    if (m_block)
        std::memset(m_block, 0, size);
}

ContextBuffer& ContextBuffer::operator=(ContextBuffer&& other) noexcept {
    if (this != &other) {
        Free();
        m_context = other.m_context;
        m_size = other.m_size;
        m_block = other.Detach();
    }
    return *this;
}

void* ContextBuffer::Detach() noexcept {
    m_size = 0;
    return std::exchange(m_block, nullptr);
}

void ContextBuffer::Free() noexcept {
    if (m_block)
        m_context->m_Free(m_context->m_AllocatorContext, &m_block);
}

} // namespace qrt
