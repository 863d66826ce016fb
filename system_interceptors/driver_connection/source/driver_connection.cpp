#include "driver_connection/driver_connection.h"

#include "driver_client/port.h"

namespace zorv {
namespace {

/// How the driver knows this library among its application clients.
constexpr qrt::ClientId ApplicationClientId = {0x5c, 0x1e, 0x7a, 0x93, 0x42, 0xd8, 0x4b, 0x06,
                                               0xa1, 0x6f, 0x38, 0xe4, 0xb9, 0x27, 0xc0, 0x8d};

} // namespace

DriverConnection::DriverConnection(oxa::IServiceLocator* locator) : Component(locator) {
    const HRESULT hr = QRT_AppClientRegister(ApplicationClientId, ContextAlloc, ContextFree, this,
                                             ContextTakeMessageBlock, ContextGiveMessageBlock, this, &m_context);
    ThrowIfFailed<system_interceptors::ZorvppException>(hr, "Can't establish connection to the driver");
}

DriverConnection::~DriverConnection() {
    QRT_ClientUnregister(&m_context);
}

ResultCode OXA_CALL DriverConnection::GetContext(QRT_CLIENT_CONTEXT** context) {
    return HandOut(m_context, context);
}

ResultCode OXA_CALL DriverConnection::FreeMemory(void* block) {
    Free(block);
    return result::Ok;
}

void* OXA_CALL DriverConnection::Alloc(uint32_t size) {
    return oxa::ProcessHeapAlloc(size);
}

void OXA_CALL DriverConnection::Free(void* block) {
    oxa::ProcessHeapFree(block);
}

void* OXA_CALL DriverConnection::AllocMessageBuffer() {
    return m_pool.Take();
}

void OXA_CALL DriverConnection::FreeMessageBuffer(void* block) {
    m_pool.Give(block);
}

uint32_t OXA_CALL DriverConnection::GetMessageBufferSize() {
    return qrt::MessageBlockSize;
}

void* DriverConnection::ContextAlloc(void* connection, uint32_t size, qrt::AllocationTag /*tag*/) {
    return static_cast<DriverConnection*>(connection)->Alloc(size);
}

void DriverConnection::ContextFree(void* connection, void** block) {
    static_cast<DriverConnection*>(connection)->Free(std::exchange(*block, nullptr));
}

void* DriverConnection::ContextTakeMessageBlock(void* connection) {
    return static_cast<DriverConnection*>(connection)->m_pool.Take();
}

void DriverConnection::ContextGiveMessageBlock(void* connection, void* block) {
    static_cast<DriverConnection*>(connection)->m_pool.Give(block);
}

} // namespace zorv
