#include "client_test.h"

#include "driver_client/port.h"

ClientTest::ClientTest() {
    const auto take = [](void* test) { return static_cast<ClientTest*>(test)->memory.Alloc(1120); };
    const auto give = [](void* test, void* block) { static_cast<ClientTest*>(test)->memory.Free(block); };
    EXPECT_OK(QRT_AppClientRegister({}, Alloc, Free, this, take, give, this, &application));
    EXPECT_OK(QRT_ClientRegister(&plain, Alloc, 20, Free, this));
    driver.ClearRequests();
    m_tags.clear();
}

ClientTest::~ClientTest() {
    beforeFree = nullptr;
    QRT_ClientUnregister(&application);
    QRT_ClientUnregister(&plain);
    EXPECT_EQ(memory.LiveBlocks(), 0u);
    EXPECT_EQ(driver.OpenPorts(), 0u);
}

void ClientTest::ExpectOnTheWire(std::initializer_list<WireCase> cases) {
    for (const WireCase& row : cases) {
        SCOPED_TRACE(row.name);
        driver.ClearRequests();
        driver.Answer(sim::U32At(row.expected, 4), row.reply);
        EXPECT_OK(row.send());
        EXPECT_EQ(driver.Requests(), Requests{row.expected});
    }
}

std::vector<uint32_t> ClientTest::Tags() const {
    const std::lock_guard guard(m_lock);
    return m_tags;
}

void* ClientTest::Alloc(void* test, uint32_t size, qrt::AllocationTag tag) {
    auto& self = *static_cast<ClientTest*>(test);
    const std::lock_guard guard(self.m_lock);
    self.m_tags.push_back(static_cast<uint32_t>(tag));
    return self.memory.Alloc(size);
}

void ClientTest::Free(void* test, void** block) {
    auto& self = *static_cast<ClientTest*>(test);
    if (!*block)
        return;
    if (self.beforeFree)
        self.beforeFree(*block);
    self.memory.Free(std::exchange(*block, nullptr));
}
