#include "support/results.h"
#include "support/wait.h"

#include "sim/windows/import_replacement.h"

#include <oxa/system/native_thread.h>
#include <oxa/system/read_write_lock.h>
#include <oxa/system/spin_lock.h>

#include <list>

namespace {

using namespace oxa;

/// Counts the threads that have had to wait for the lock, and lets a test decide how a thread's wait ends.
class ReadWriteLockTest : public testing::Test {
protected:
    ReadWriteLockTest() { EXPECT_OK(lock.Init()); }

    void Spawn(const std::function<void()>& work) {
        EXPECT_OK(threads.emplace_back().Start([work] {
            t_isWorker = true;
            work();
            return 0u;
        }));
    }

    void SpawnUntilItWaits(const std::function<void()>& work) {
        const int before = waits;
        Spawn(work);
        ASSERT_TRUE(WaitUntil([&] { return waits > before; }));
    }

    /// The calling worker's wait fails once `failWait` is set, whatever has happened to its semaphore.
    static inline thread_local bool t_waitFails = false;
    static inline thread_local bool t_isWorker = false;

    ReadWriteLock lock;
    std::atomic<int> waits = 0;
    std::atomic<bool> failWait = false;
    sim::ScopedImport waiting =
        SIM_REPLACE(sim::ThisProgram(), WaitForSingleObject, [this](auto original, HANDLE object, DWORD timeout) {
            waits += t_isWorker;
            if (!t_waitFails)
                return original(object, timeout);
            EXPECT_TRUE(WaitUntil([&] { return failWait.load(); }));
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        });
    std::list<NativeThread> threads;
};

TEST_F(ReadWriteLockTest, AWaitingWriterGoesBeforeEarlierAndLaterReaders) {
    std::string order;
    CriticalSection orderLock;
    const auto note = [&](char who) {
        const CriticalSection::Guard guard(orderLock);
        order += who;
    };
    const auto read = [&] {
        const SharedGuard guard(lock);
        note('r');
    };
    const auto write = [&] {
        const ExclusiveGuard guard(lock);
        note('w');
    };

    ASSERT_OK(lock.LockShared());
    ASSERT_OK(lock.LockShared());
    SpawnUntilItWaits(write);
    SpawnUntilItWaits(read);
    SpawnUntilItWaits(write);
    SpawnUntilItWaits(read);
    lock.Unlock();
    note('.');
    lock.Unlock();
    threads.clear();
    EXPECT_EQ(order, ".wwrr");
}

TEST_F(ReadWriteLockTest, ExclusionHoldsUnderStress) {
    constexpr int Rounds = 1500;
    constexpr int Writer = 1000;
    std::atomic<int> inside = 0;
    std::atomic<int> violations = 0;
    int written = 0;

    for (int thread = 0; thread < 8; ++thread) {
        Spawn([&] {
            for (int round = 0; round < Rounds; ++round) {
                const bool writes = round % 5 == 0;
                EXPECT_OK(writes ? lock.LockExclusive() : lock.LockShared());
                const int before = inside.fetch_add(writes ? Writer : 1);
                violations += writes ? before != 0 : before >= Writer;
                if (writes)
                    ++written;
                SwitchToThread();
                inside -= writes ? Writer : 1;
                lock.Unlock();
            }
        });
    }
    threads.clear();
    EXPECT_EQ(violations, 0);
    EXPECT_EQ(written, 8 * Rounds / 5);
    EXPECT_FALSE(lock.Close());
}

TEST_F(ReadWriteLockTest, AWriterWhoseWaitFailsWithdrawsAndLetsTheReadersBehindItIn) {
    ASSERT_OK(lock.LockShared());
    SpawnUntilItWaits([&] {
        t_waitFails = true;
        EXPECT_CODE(lock.LockExclusive(), 0x80010101);
    });
    SpawnUntilItWaits([&] { const SharedGuard guard(lock); });

    failWait = true;
    threads.clear();
    lock.Unlock();
    EXPECT_FALSE(lock.Close());
}

TEST_F(ReadWriteLockTest, AWakeUpThatAFailedWaitLeftBehindAdmitsNobody) {
    ASSERT_OK(lock.LockShared());
    SpawnUntilItWaits([&] {
        t_waitFails = true;
        const ExclusiveGuard admittedAllTheSame(lock);
    });
    lock.Unlock();
    failWait = true;
    threads.clear();

    std::atomic<bool> entered = false;
    ASSERT_OK(lock.LockShared());
    Spawn([&] {
        const ExclusiveGuard guard(lock);
        entered = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return waits == 3 || entered; }));
    EXPECT_FALSE(entered);
    lock.Unlock();
    threads.clear();
    EXPECT_TRUE(entered);
}

TEST_F(ReadWriteLockTest, TheSpinLockKeepsOutAThreadThatHasBegunToSleep) {
    StaticSpinLock spinLock;
    std::atomic<bool> slept = false;
    std::atomic<bool> entered = false;
    const auto sleeping = SIM_REPLACE(sim::ThisProgram(), Sleep, [&](auto original, DWORD time) {
        if (t_isWorker)
            slept = true;
        original(time);
    });

    spinLock.Acquire();
    Spawn([&] {
        const StaticSpinLock::Guard guard(spinLock);
        entered = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return slept || entered; }));
    EXPECT_FALSE(entered);
    spinLock.Release();
    threads.clear();
    EXPECT_FALSE(spinLock.IsLocked());
}

} // namespace
