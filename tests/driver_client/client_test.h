#pragma once

#include "support/results.h"

#include "driver_client/context.h"
#include "sim/driver/driver.h"
#include "sim/host/allocator.h"

#include <functional>

/// The driver client, linked into the test, with one registered client of each kind. Its blocks end at guard pages,
/// and none may be left after the test.
class ClientTest : public testing::Test {
protected:
    /// One row of a table of requests: `send` succeeds and puts exactly `expected` on the wire.
    struct WireCase {
        const char* name;
        std::function<HRESULT()> send;
        sim::Bytes expected;
        sim::Bytes reply = {};
    };

    ClientTest();
    ~ClientTest() override;

    void ExpectOnTheWire(std::initializer_list<WireCase> cases);

    /// The tags of the allocations since the registration.
    std::vector<uint32_t> Tags() const;

    static void* Alloc(void* test, uint32_t size, qrt::AllocationTag tag);
    static void Free(void* test, void** block);

    sim::Driver driver{sim::ThisProgram()};
    sim::Allocator memory;
    QRT_CLIENT_CONTEXT* application = nullptr;
    QRT_CLIENT_CONTEXT* plain = nullptr;
    /// Sees each block just before it is freed.
    std::function<void(const void* block)> beforeFree;

private:
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_tags;
};
