#pragma once

#include "driver_client/message_transport.h"

#include <oxa/system/critical_section.h>
#include <zorv/driver_connection.h>

namespace zorv {

/// The reads that the loop has on the port. It remembers their blocks, so that they can be taken back one by one:
/// other components have requests pending on the same handle, and the port outlives the loop.
///
/// Each of up to `qrt::ReaderCount` threads queues a read only after its `Fetch` has ended one.
class QueuedReads {
public:
    struct Fetched {
        void* block = nullptr;
        void* longBuffer = nullptr;
        uint32_t total = 0;
        bool endedRead = false; ///< also after a failure
    };

    QueuedReads(QRT_CLIENT_CONTEXT* context, IMessageBufferAllocator& allocator) noexcept
        : m_context(context), m_allocator(allocator) {}

    /// After a failure the block is still the caller's.
    HRESULT Queue(void* block) noexcept;
    /// Waits for any thread's read. After a success the message is the caller's.
    HRESULT Fetch(Fetched& message) noexcept;

    /// Gives a fetched message, if there is one, the empty verdict, and frees it.
    void Dismiss(const Fetched& message) noexcept;
    /// When the threads have ended: cancels the reads, dismisses what they have brought, and leaves the completion
    /// port empty for the next loop.
    void Withdraw() noexcept;

private:
    void Replace(const void* old, const void* block) noexcept;

    QRT_CLIENT_CONTEXT* const m_context;
    IMessageBufferAllocator& m_allocator;
    oxa::CriticalSection m_lock;
    /// A block can stand here twice for a moment: a failed read gives it back to the pool before it is struck off.
    std::array<const void*, qrt::ReaderCount> m_blocks = {};
};

} // namespace zorv
