#pragma once

#include "support/library_test.h"

#include "sim/driver/applications.h"

#include <zorv/interception.h>

/// A host that registers applications. The simulated driver numbers them from 0x101, filters from 0x201 and
/// collections from 0x301.
class ApplicationTest : public LibraryTest {
protected:
    static constexpr oxa::guid_t Guid = {0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
    static sim::Bytes GuidBytes() { return sim::Hex("01020304 05060708 090a0b0c 0d0e0f10"); }

    ~ApplicationTest() override {
        EXPECT_EQ(applications.Registered(), std::vector<uint32_t>{});
        EXPECT_EQ(collections.OpenCount(), 0u);
    }

    /// What `method` of `object` hands out through its last argument.
    template <class Interface, class Object, class Method, class... Args>
    static oxa::objptr_t<Interface> Take(const Object& object, Method method, const Args&... args) {
        oxa::objptr_t<Interface> taken;
        EXPECT_OK((object.get()->*method)(args..., taken.put()));
        if (!taken)
            throw std::runtime_error("no object");
        return taken;
    }

    oxa::objptr_t<zorv::IApplication0811> Register() {
        return Take<zorv::IApplication0811>(host.Service<zorv::IApplicationFactory0811>(),
                                            &zorv::IApplicationFactory0811::RegisterApplication, 1, 2, 3, 4, 5);
    }

    static oxa::objptr_t<zorv::IInterceptor0811> InterceptorOf(const oxa::objptr_t<zorv::IApplication0811>& owner) {
        return Take<zorv::IInterceptor0811>(owner, &zorv::IApplication0811::CreateInterceptor);
    }

    sim::Applications& applications = driver.Use<sim::Applications>();
    sim::Collections& collections = driver.Use<sim::Collections>();
};
