#pragma once

#include "driver_client/context.h"
#include "driver_connection/message_buffer_pool.h"
#include "utils/component.h"

#include <zorv/driver_connection.h>

namespace zorv {

/// The application client of the process, registered from its construction to its destruction.
class DriverConnection : public Component<IDriverConnection, IMessageBufferAllocator> {
public:
    explicit DriverConnection(oxa::IServiceLocator* locator);
    ~DriverConnection();

    ResultCode OXA_CALL GetContext(QRT_CLIENT_CONTEXT** context) override;
    ResultCode OXA_CALL FreeMemory(void* block) override;

    void* OXA_CALL Alloc(uint32_t size) override;
    void OXA_CALL Free(void* block) override;
    void* OXA_CALL AllocMessageBuffer() override;
    void OXA_CALL FreeMessageBuffer(void* block) override;
    uint32_t OXA_CALL GetMessageBufferSize() override;

private:
    static void* ContextAlloc(void* connection, uint32_t size, qrt::AllocationTag tag);
    static void ContextFree(void* connection, void** block);
    static void* ContextTakeMessageBlock(void* connection);
    static void ContextGiveMessageBlock(void* connection, void* block);

    MessageBufferPool m_pool;
    QRT_CLIENT_CONTEXT* m_context = nullptr;
};

} // namespace zorv
