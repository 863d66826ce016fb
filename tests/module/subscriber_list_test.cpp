#include "support/library_test.h"

#include <zorv/subscriber.h>

namespace {

using namespace zorv;

class SubscriberListTest : public LibraryTest {
protected:
    /// Writes its name into the log, and fails.
    struct Subscriber : sim::ScopedObject<ISubscriber> {
        Subscriber(std::string& log, char name) : m_log(log), m_name(name) {}

        ResultCode OXA_CALL NotifyChanges(const zorv::ChangeRecord*, uint32_t) override { return NotifyReset(); }
        ResultCode OXA_CALL NotifyOther() override { throw std::runtime_error("from a subscriber"); }
        ResultCode OXA_CALL NotifyReset() override {
            m_log += m_name;
            return result::Unexpected;
        }

        std::string& m_log;
        char m_name;
    };

    std::string Notified() {
        EXPECT_OK(list->NotifyReset());
        return std::exchange(log, "");
    }

    std::string log;
    Subscriber a{log, 'a'}, b{log, 'b'}, c{log, 'c'};
    oxa::objptr_t<ISubscriber> list = host.Create<ISubscriber>(class_id::SubscriberList);
    oxa::objptr_t<ISubscriberRegistry> registry = oxa::query_interface_cast<ISubscriberRegistry>(list);
};

TEST_F(SubscriberListTest, EachSubscriberIsCalledOnceInTheOrderOfRegistration) {
    for (Subscriber* subscriber : {&a, &b, &c, &a})
        EXPECT_OK(registry->Add(subscriber));
    EXPECT_EQ(Notified(), "abc");

    EXPECT_OK(registry->Remove(&b));
    EXPECT_OK(registry->Remove(&b));
    EXPECT_THROW(list->NotifyOther(), std::runtime_error);
    EXPECT_EQ(Notified(), "ac");
    EXPECT_EQ(a.References(), 0u);
}

TEST_F(SubscriberListTest, ARefusedAddLeavesTheListUnchanged) {
    EXPECT_OK(registry->Add(&a));
    EXPECT_CODE(registry->Add(nullptr), 0x80000046);
    heap.failure.Arm(1);
    EXPECT_CODE(registry->Add(&b), 0x80000041);
    EXPECT_EQ(Notified(), "a");
}

} // namespace
