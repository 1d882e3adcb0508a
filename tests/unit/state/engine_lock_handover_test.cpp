// The engine lock's hand-over between readers, writers and the urgent log writer: whoever waits
// is woken when the lock comes free for it, however the holders leave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "state/engine_lock.h"

namespace kivdb::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Long past any spinning: a waiter is asleep on the lock by then.
void let_waiters_fall_asleep() { std::this_thread::sleep_for(milliseconds(100)); }

}  // namespace

// A writer asleep behind the urgent writer and the urgent writer itself, both waiting for the
// lock to come free, whether the last holder is a reader or a writer. The first one woken must
// not be one that defers to the other and goes back to sleep: the urgent writer would sleep on
// until its timeout while the lock stood free.
TEST(EngineLockHandOver, UrgentWriterIsWokenHoweverTheLockComesFree) {
    enum class Leaving { Reader, Writer };
    for (const Leaving leaving : {Leaving::Reader, Leaving::Writer}) {
        SCOPED_TRACE(static_cast<int>(leaving));
        EngineLock lock;
        if (leaving == Leaving::Writer) {
            lock.lock();
        } else {
            lock.lock_shared();
        }
        std::thread writer([&] {
            lock.lock();
            lock.unlock();
        });
        let_waiters_fall_asleep();
        Clock::duration urgent_wait{};
        std::thread urgent([&] {
            const auto start = Clock::now();
            EXPECT_TRUE(lock.try_lock_urgently_for(seconds(20)));
            urgent_wait = Clock::now() - start;
            lock.unlock();
        });
        let_waiters_fall_asleep();
        if (leaving == Leaving::Writer) {
            lock.unlock();
        } else {
            lock.unlock_shared();
        }
        urgent.join();
        writer.join();
        // Handed over at once; 20 s when the wake-up was lost.
        EXPECT_LT(urgent_wait, seconds(5));
    }
}

// Writers, readers that come and go (some giving up their place in the queue) and the urgent
// log writer, all at once, for a while: nobody waits out a timeout with the lock to be had, and
// no two writers hold it together.
TEST(EngineLockHandOver, MixedLoadNeverWaitsOutATimeout) {
    EngineLock lock;
    std::atomic<bool> stop{false};
    std::atomic<int> holders{0};
    std::atomic<int> writer_timeouts{0};
    std::atomic<int> overlaps{0};
    const auto hold = [&] {
        if (holders.fetch_add(1) != 0) ++overlaps;
        holders.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; !stop; ++i) {
                if ((w + i) % 2 == 0) {
                    lock.lock();
                } else if (!lock.try_lock_for(seconds(3))) {
                    ++writer_timeouts;
                    continue;
                }
                hold();
                lock.unlock();
            }
        });
    }
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; !stop; ++i) {
                // Short timeouts: readers leave the queue now and then.
                if (!lock.try_lock_shared_for(std::chrono::microseconds(50 + 100 * r))) continue;
                std::this_thread::sleep_for(std::chrono::microseconds(20 * (i % 5)));
                lock.unlock_shared();
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            if (!lock.try_lock_urgently_for(seconds(3))) {
                ++writer_timeouts;
                continue;
            }
            hold();
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(seconds(4));
    stop = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(writer_timeouts.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace kivdb::test
