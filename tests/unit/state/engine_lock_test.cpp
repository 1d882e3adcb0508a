// The engine lock: one holder at a time, the busy message after the timeout, and the poisoned
// mark left by a statement that threw.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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

}  // namespace kivdb::test
