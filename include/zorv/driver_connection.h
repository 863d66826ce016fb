#pragma once

#include <zorv/result.h>

struct QRT_CLIENT_CONTEXT;

namespace zorv {

/// The process's registration with the driver. A host creates one (`class_id::DriverConnection`) and publishes it in
/// its locator, where the other classes look for it. It does not reconnect. Any thread may call it.
struct IDriverConnection : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xaeb57efe;
    /// The context lives as long as the connection: keep a reference while using it.
    virtual ResultCode OXA_CALL GetContext(QRT_CLIENT_CONTEXT** context) = 0;
    /// Frees a block that a request on this connection has handed out.
    virtual ResultCode OXA_CALL FreeMemory(void* block) = 0;
};

/// The connection's memory. Allocations return null when there is none.
struct IMessageBufferAllocator : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xd5166824;
    virtual void* OXA_CALL Alloc(uint32_t size) = 0;
    virtual void OXA_CALL Free(void* block) = 0;
    /// A receive block for one event message, from a pool. It is not zeroed.
    virtual void* OXA_CALL AllocMessageBuffer() = 0;
    virtual void OXA_CALL FreeMessageBuffer(void* block) = 0;
    virtual uint32_t OXA_CALL GetMessageBufferSize() = 0;
};

} // namespace zorv
