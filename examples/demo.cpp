// A host that loads the library and passes one notification through a subscriber list.

#include "sim/host/host.h"

#include <zorv/class_ids.h>
#include <zorv/subscriber.h>

#include <cstdio>

namespace {

struct Printer : oxa::Uncounted<zorv::ISubscriber> {
    oxa::ResultCode OXA_CALL NotifyChanges(const zorv::ChangeRecord* /*records*/, uint32_t count) override {
        std::printf("%u files have changed\n", count);
        return oxa::result::Ok;
    }
    oxa::ResultCode OXA_CALL NotifyReset() override { return oxa::result::Ok; }
    oxa::ResultCode OXA_CALL NotifyOther() override { return oxa::result::Ok; }
};

} // namespace

int main() {
    const sim::Library library;
    sim::Host host(library);

    Printer printer;
    const auto list = host.Create<zorv::ISubscriber>(zorv::class_id::SubscriberList);
    oxa::query_interface_cast<zorv::ISubscriberRegistry>(list)->Add(&printer);
    return list->NotifyChanges(nullptr, 3);
}
