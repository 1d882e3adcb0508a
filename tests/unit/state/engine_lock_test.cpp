// The engine lock: one writer or many readers at a time, the busy message after the timeout,
// and the poisoned mark left by a statement that threw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "state/engine_handle.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

TEST(EngineLock, TryLockOnAHeldLockWouldBlock) {
    EngineHandle handle(std::make_unique<Engine>());
    Result<EngineHandle::Guard> held = handle.try_lock_database();
    ASSERT_TRUE(held.ok());
    const Result<EngineHandle::Guard> second =
        std::async(std::launch::async, [&] { return handle.try_lock_database(); }).get();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "WouldBlock");
}

TEST(EngineLock, HeldPastTheTimeoutAnswersBusy) {
    EngineHandle handle(std::make_unique<Engine>());
    handle.set_lock_timeout_seconds(0);
    Result<EngineHandle::Guard> held = handle.lock_database();
    ASSERT_TRUE(held.ok());
    // The holder keeps the lock until the waiter has given up.
    const Result<EngineHandle::Guard> waiter =
        std::async(std::launch::async, [&] { return handle.lock_database(); }).get();
    ASSERT_FALSE(waiter.ok());
    EXPECT_EQ(waiter.error(),
              "Server busy — another query holds the lock. Try again in a moment. (timeout=0s)");
}

TEST(EngineLock, WaiterGetsTheLockOnceItIsReleased) {
    EngineHandle handle(std::make_unique<Engine>());
    std::promise<void> waiting;
    auto release = std::make_unique<Result<EngineHandle::Guard>>(handle.lock_database());
    ASSERT_TRUE(release->ok());
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        Result<EngineHandle::Guard> guard = handle.lock_database();
        return guard.ok() ? std::string("locked") : guard.error();
    });
    waiting.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    release.reset();
    EXPECT_EQ(waiter.get(), "locked");
}

// Writers that poll for the lock and writers asleep for it take turns: none is woken for
// nothing and left asleep, and no two hold it at once.
TEST(EngineLock, PollingAndSleepingWritersAllGetTheirTurn) {
    EngineLock lock;
    constexpr int kThreads = 8;
    constexpr int kTurns = 2000;
    long long held_by_turns = 0;
    std::vector<std::thread> writers;
    std::atomic<int> timeouts{0};
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kTurns; ++i) {
                if ((t + i) % 2 == 0) {
                    lock.lock();
                } else if (!lock.try_lock_for(std::chrono::seconds(30))) {
                    ++timeouts;
                    continue;
                }
                held_by_turns += 1;
                // Held for a while now and then, so that some waiters go to sleep.
                if (i % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.unlock();
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(timeouts.load(), 0);
    EXPECT_EQ(held_by_turns, static_cast<long long>(kThreads) * kTurns);
}

// The log writer, whom every commit waits for, goes ahead of the statements waiting.
TEST(EngineLock, UrgentWriterGoesBeforeTheWritersWaiting) {
    EngineLock lock;
    lock.lock();
    std::mutex order_mutex;
    std::vector<std::string> order;
    const auto record = [&](const char* who) {
        std::lock_guard<std::mutex> hold(order_mutex);
        order.emplace_back(who);
    };
    std::thread statement([&] {
        lock.lock();
        record("statement");
        lock.unlock();
    });
    // Both are asleep for the lock by the time it is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread log_writer([&] {
        ASSERT_TRUE(lock.try_lock_urgently_for(std::chrono::seconds(30)));
        record("log writer");
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock.unlock();
    statement.join();
    log_writer.join();
    EXPECT_EQ(order, (std::vector<std::string>{"log writer", "statement"}));
}

TEST(EngineLock, StatementThatThrowsPoisonsTheLock) {
    EngineHandle handle(std::make_unique<Engine>());
    EXPECT_THROW(
        {
            Result<EngineHandle::Guard> guard = handle.lock_database();
            ASSERT_TRUE(guard.ok());
            throw std::runtime_error("statement failed badly");
        },
        std::runtime_error);
    EXPECT_TRUE(handle.poisoned());

    testing::internal::CaptureStderr();
    {
        Result<EngineHandle::Guard> guard = handle.lock_database();
        ASSERT_TRUE(guard.ok());
        EXPECT_EQ(guard->engine().current_user, "admin");
    }
    {
        Result<EngineHandle::Guard> guard = handle.try_lock_database();
        ASSERT_TRUE(guard.ok());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[QORDB] Recovering from poisoned mutex\n");
}

TEST(EngineLock, CleanStatementsLeaveTheLockUnpoisoned) {
    EngineHandle handle(std::make_unique<Engine>());
    {
        Result<EngineHandle::Guard> guard = handle.lock_database();
        ASSERT_TRUE(guard.ok());
        EXPECT_TRUE(execute_sql(guard->engine(), "SET max_result_rows = 3").ok);
    }
    EXPECT_FALSE(handle.poisoned());
    EXPECT_EQ(handle.lock_timeout_seconds(), 30U);
}

// The open transaction belongs to the session that opened it: another session is refused at
// once (Refuse) or waits out the timeout (Wait); the system session is never held back; the
// owner's COMMIT lets the others in.
TEST(EngineLock, TransactionBelongsToTheSessionThatOpenedIt) {
    EngineHandle handle(std::make_unique<Engine>());
    handle.set_lock_timeout_seconds(1);
    {
        auto owner = handle.lock_database(1);
        ASSERT_TRUE(owner.ok());
        ASSERT_TRUE(execute_sql(owner->engine(), "BEGIN").ok);
    }
    EXPECT_TRUE(handle.in_transaction(1));
    EXPECT_TRUE(handle.lock_database(1).ok());
    EXPECT_TRUE(handle.lock_database().ok());
    auto refused = handle.lock_database(2, TransactionWait::Refuse);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kTransactionBusyMessage);
    const auto start = std::chrono::steady_clock::now();
    auto timed_out = handle.lock_database(2);
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error(), kTransactionBusyMessage);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    auto waiter = std::async(std::launch::async, [&handle] {
        return handle.await_transaction_turn(
            2, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    });
    {
        auto owner = handle.lock_database(1);
        ASSERT_TRUE(execute_sql(owner->engine(), "COMMIT").ok);
    }
    EXPECT_TRUE(waiter.get().ok());
    EXPECT_FALSE(handle.any_transaction_open());
    EXPECT_TRUE(handle.lock_database(2, TransactionWait::Refuse).ok());
}

// Sessions waiting for a transaction are woken one at a time and each passes the turn on when it
// leaves the engine with no transaction open, so every one of them gets through after a single
// COMMIT, whether it waited in the lock call or in await_transaction_turn; a lost wake-up would
// leave one waiting until the timeout.
TEST(EngineLock, EveryWaiterGetsItsTurnAfterOneCommit) {
    EngineHandle handle(std::make_unique<Engine>());
    handle.set_lock_timeout_seconds(20);
    {
        auto owner = handle.lock_database(1);
        ASSERT_TRUE(execute_sql(owner->engine(), "BEGIN").ok);
    }
    std::vector<std::future<bool>> waiters;
    for (SessionId session = 2; session < 8; ++session) {
        waiters.push_back(std::async(
            std::launch::async, [&handle, session] { return handle.lock_database(session).ok(); }));
        waiters.push_back(std::async(std::launch::async, [&handle, session] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            return handle.await_transaction_turn(session + 100, deadline).ok();
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        auto owner = handle.lock_database(1);
        ASSERT_TRUE(execute_sql(owner->engine(), "COMMIT").ok);
    }
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_TRUE(waiter.get());
    }
}

// Readers hold the lock together; a writer excludes them and they it (each side answers busy
// past the timeout); while any session's transaction is open a reader is refused at once.
TEST(EngineLock, ReadersShareTheLockAwayFromWritersAndOpenTransactions) {
    EngineHandle handle(std::make_unique<Engine>());
    handle.set_lock_timeout_seconds(0);
    const auto read_elsewhere = [&handle] {
        return std::async(std::launch::async,
                          [&handle] {
                              auto guard = handle.read_lock_database();
                              return guard.ok() ? std::string("read") : guard.error();
                          })
            .get();
    };
    const std::string busy =
        "Server busy — another query holds the lock. Try again in a moment. (timeout=0s)";
    {
        auto reader = handle.read_lock_database();
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(read_elsewhere(), "read");
        auto writer = std::async(std::launch::async, [&handle] { return handle.lock_database(); });
        ASSERT_FALSE(writer.get().ok());
    }
    {
        auto writer = handle.lock_database(1);
        ASSERT_TRUE(writer.ok());
        EXPECT_EQ(read_elsewhere(), busy);
        ASSERT_TRUE(execute_sql(writer->engine(), "BEGIN").ok);
    }
    EXPECT_EQ(read_elsewhere(), std::string(kTransactionBusyMessage));
    {
        auto owner = handle.lock_database(1);
        ASSERT_TRUE(execute_sql(owner->engine(), "COMMIT").ok);
    }
    EXPECT_EQ(read_elsewhere(), "read");
}

// Group commit's meeting point: a waiter is released by the durable LSN reaching its own, or by
// a failed flush; the flusher sees the demand at once.
TEST(LogSync, WaitersAreReleasedByTheirLsnOrAFailure) {
    LogSync sync;
    EXPECT_TRUE(sync.wait_durable(0).ok());
    EXPECT_FALSE(sync.demanded());
    auto waiter = std::async(std::launch::async, [&sync] { return sync.wait_durable(5); });
    EXPECT_TRUE(sync.wait_for_demand(std::chrono::seconds(30)));
    sync.publish_durable(4);
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    sync.publish_durable(6);
    EXPECT_TRUE(waiter.get().ok());
    EXPECT_FALSE(sync.demanded());

    auto failing = std::async(std::launch::async, [&sync] { return sync.wait_durable(9); });
    EXPECT_TRUE(sync.wait_for_demand(std::chrono::seconds(30)));
    sync.publish_loss("disk full", 10);
    const Status failed = failing.get();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "disk full");
    EXPECT_FALSE(sync.demanded());

    // A lost record stays lost for a session that comes to wait for it later, even once later
    // records are on disk; those are not.
    sync.publish_durable(12);
    EXPECT_FALSE(sync.wait_durable(7).ok());
    EXPECT_FALSE(sync.wait_durable(10).ok());
    EXPECT_TRUE(sync.wait_durable(6).ok());
    EXPECT_TRUE(sync.wait_durable(11).ok());
}

// Sessions woken by a loss may run again only after the next write, which found nothing queued
// and published the last LSN given out, lost ones included: they still hear of the loss. Losses
// stay told apart by the durable records between them; a disk failing again before anything
// reached it extends the last loss.
TEST(LogSync, ALostRecordIsNeverAnsweredAsDurable) {
    LogSync sync;
    sync.publish_durable(6);
    std::vector<std::future<Status>> waiters;
    for (std::uint64_t lsn : {7, 9, 10}) {
        waiters.push_back(
            std::async(std::launch::async, [&sync, lsn] { return sync.wait_durable(lsn); }));
    }
    EXPECT_TRUE(sync.wait_for_demand(std::chrono::seconds(30)));
    sync.publish_loss("fsync failed", 10);
    sync.publish_durable(12);
    for (auto& waiter : waiters) {
        const Status answer = waiter.get();
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "fsync failed");
    }
    sync.publish_loss("second", 15);
    sync.publish_durable(20);
    sync.publish_loss("third", 22);
    sync.publish_loss("fourth", 25);
    const struct {
        std::uint64_t lsn;
        const char* error;  // null: durable
    } cases[] = {{6, nullptr},  {7, "fsync failed"}, {10, "fsync failed"}, {11, nullptr},
                 {12, nullptr}, {13, "second"},      {15, "second"},       {16, nullptr},
                 {20, nullptr}, {21, "fourth"},      {25, "fourth"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lsn);
        const Status answer = sync.wait_durable(c.lsn);
        EXPECT_EQ(sync.lost(c.lsn), c.error != nullptr);
        if (c.error == nullptr) {
            EXPECT_TRUE(answer.ok());
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), c.error);
        }
    }
}

// One writer at a time: a claim fails or waits while another write is in flight, and the
// flusher's pause does not end while a write is in flight: it waits for every write to end,
// then sees the sessions' demand.
TEST(LogSync, OneWriteInFlightAtATime) {
    LogSync sync;
    ASSERT_TRUE(sync.try_claim_write());
    EXPECT_FALSE(sync.try_claim_write());
    auto waiter = std::async(std::launch::async, [&sync] { return sync.wait_durable(3); });
    auto pause = std::async(std::launch::async, [&sync] {
        return sync.wait_for_demand(std::chrono::milliseconds(10));
    });
    EXPECT_EQ(pause.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    auto second = std::async(std::launch::async, [&sync] { sync.claim_write(); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    sync.publish_durable(2);  // the write in flight carried less than the waiter needs
    second.get();
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    sync.release_write();
    EXPECT_TRUE(pause.get());
    EXPECT_TRUE(sync.wait_for_demand(std::chrono::seconds(30)));
    ASSERT_TRUE(sync.try_claim_write());
    sync.publish_durable(3);
    EXPECT_TRUE(waiter.get().ok());
    EXPECT_TRUE(sync.try_claim_write());
}

}  // namespace kivdb::test
