#pragma once

#include "support/results.h"

#include "sim/driver/logger.h"
#include "sim/host/host.h"
#include "sim/windows/handle_watch.h"
#include "sim/windows/heap_watch.h"
#include "sim/windows/kernel_names.h"

#include <zorv/class_ids.h>

/// Loads the built DLL into a simulated host, in front of a simulated driver. After the test, and after the members
/// of a derived fixture are gone, nothing may be left: no object, no block, no handle, no reference to the host, no
/// open port.
class LibraryTest : public testing::Test {
protected:
    ~LibraryTest() override;

    /// Runs `attempt` once for each call that `countdown` can fail in it, with that call failed. Returns their number.
    /// `attempt` may look at `countdown.HasStruck()`: its last run is one in which nothing fails.
    template <class Attempt>
    static uint32_t FailEachInTurn(sim::Countdown& countdown, Attempt attempt) {
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE("failing call " + std::to_string(nth));
            countdown.Arm(nth);
            attempt();
            if (!countdown.HasStruck()) {
                countdown.Arm(0);
                return nth - 1;
            }
        }
    }

    sim::Library library;
    sim::HeapWatch heap{library.Module()};
    sim::HandleWatch handles{library.Module()};
    sim::KernelNames kernelNames{library.Module()};
    sim::Driver driver{library.Module()};
    /// Every interceptor reads it, those of the library's own classes too.
    sim::Logger& logger = driver.Use<sim::Logger>();
    sim::Host host{library};
};
