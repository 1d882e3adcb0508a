// ZEPHARINE workers: worker counts, answers in order per caller, and a worker that survives an
// exception in a statement.
#include "main/zepharine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "state/engine.h"
#include "state/engine_handle.h"

namespace kivdb::test {
namespace {

// Runs statements through a ZepharineEngine, whose workers call a supplied function, and checks
// order, exceptions and batches. The caller names the worker by index and passes a session id.
// Single statements return their outcome directly, while a batch spreads its entries over workers
// and returns pairs of position and outcome. All workers reach one database through a shared
// EngineHandle, so a write made by one is visible to the next. A requested worker count of 0 is
// derived from the second argument: 2 gives 4, and 16 gives 16.
TEST(Zepharine, WorkerCount) {
    EXPECT_EQ(qorkiv::zepharine_worker_count(0, 2), 4U);
    EXPECT_EQ(qorkiv::zepharine_worker_count(0, 16), 16U);
    EXPECT_EQ(qorkiv::zepharine_worker_count(3, 16), 3U);
}

std::shared_ptr<qorkiv::ZepharineEngine> start_on(const std::shared_ptr<EngineHandle>& handle,
                                                  std::size_t workers) {
    // The lambda holds its own shared pointer to the handle, so the database lives as long as the
    // workers can call it. A failed start yields null, which is why the tests assert the pointer
    // before using it.
    auto started = qorkiv::ZepharineEngine::start(
        workers, 0, [handle](SessionId session, std::string_view sql) {
            // Stands for a statement that throws out of the runner instead of returning an error
            // result.
            if (sql == "boom") throw std::runtime_error("exploded");
            return qorkiv::run_session_statement(*handle, session, sql);
        });
    EXPECT_TRUE(started.ok());
    return started.ok() ? *started : nullptr;
}

TEST(Zepharine, EachCallerSeesItsStatementsInOrder) {
    auto handle = std::make_shared<EngineHandle>(std::make_unique<Engine>());
    auto engine = start_on(handle, 3);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->workers(), 3U);
    ASSERT_TRUE(
        engine->execute("CREATE TABLE c (id INTEGER PRIMARY KEY, n INTEGER)", 0, 1).result.ok);
    // Four callers, each writing its own row through every worker in turn and reading it back.
    std::vector<std::thread> callers;
    // Sized before the threads start, and each caller writes its own element, so no lock is
    // needed.
    std::vector<std::string> failures(4);
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&, caller] {
            const std::string id = std::to_string(caller);
            if (!engine->execute("INSERT INTO c VALUES (" + id + ", 0)", 1, 1).result.ok) {
                failures[caller] = "insert";
            }
            for (int step = 1; step <= 30; ++step) {
                // The read goes to the worker after the one that wrote: step 1 writes on 1 and
                // reads on 2, step 2 writes on 2 and reads on 0. It matches only if the update was
                // finished when execute returned.
                const std::size_t worker = static_cast<std::size_t>(step) % 3;
                engine->execute("UPDATE c SET n = " + std::to_string(step) + " WHERE id = " + id,
                                worker, 1);
                const auto read =
                    engine->execute("SELECT n FROM c WHERE id = " + id, (worker + 1) % 3, 1);
                if (read.result.rows.size() != 1 ||
                    read.result.rows[0][0] != std::to_string(step)) {
                    failures[caller] = "step " + std::to_string(step);
                }
            }
        });
    }
    for (auto& t : callers) t.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

TEST(Zepharine, WorkerAnswersAnExceptionAndGoesOn) {
    auto handle = std::make_shared<EngineHandle>(std::make_unique<Engine>());
    auto engine = start_on(handle, 1);
    ASSERT_TRUE(engine);
    const auto failed = engine->execute("boom", 0, 1);
    EXPECT_FALSE(failed.result.ok);
    EXPECT_EQ(failed.result.message, "INTERNAL: exploded");
    // The engine has a single worker, so this answer has to come from the one that met the
    // exception.
    const auto after = engine->execute("SELECT 1", 0, 1);
    EXPECT_TRUE(after.result.ok);
    // The session's transaction status travels with the answer.
    EXPECT_TRUE(engine->execute("BEGIN", 0, 1).opened_transaction);
    EXPECT_FALSE(engine->execute("COMMIT", 0, 1).transaction_open);
}

// Statements mapped to workers 2, 0, 2, 1: worker 2's first answer comes last, yet the answers
// are in position order, and worker 2 runs its two entries in list order.
TEST(Zepharine, BatchAnswersInPositionOrder) {
    auto handle = std::make_shared<EngineHandle>(std::make_unique<Engine>());
    auto engine = start_on(handle, 3);
    ASSERT_TRUE(engine);
    // The runner is called on several worker threads, which all append to the same list.
    std::mutex mutex;
    std::vector<std::string> ran;
    const qorkiv::StatementRunner runner = [&](SessionId, std::string_view sql) {
        // The sleep comes before the lock. Sleeping with the lock held could block the other
        // workers and let slow be recorded first.
        if (sql == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex);
        ran.emplace_back(sql);
        return qorkiv::StatementOutcome{QueryResult::command(std::string(sql))};
    };
    // An entry holds the text, its position and its worker. Positions start at 7, so they are
    // returned as given and not renumbered from 0.
    std::vector<qorkiv::BatchEntry> entries = {
        {"slow", 7, 2}, {"b", 8, 0}, {"c", 9, 2}, {"d", 10, 1}};
    const qorkiv::BatchResults answers = engine->execute_batch(std::move(entries), 1, runner);
    ASSERT_EQ(answers.size(), 4U);
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {7, "slow"}, {8, "b"}, {9, "c"}, {10, "d"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(answers[i].first, expected[i].first);
        EXPECT_EQ(answers[i].second.result.message, expected[i].second);
    }
    // Another worker's statement was recorded during the 50 ms sleep, so the workers do run side
    // by side.
    EXPECT_NE(ran.front(), "slow");
    EXPECT_LT(std::find(ran.begin(), ran.end(), "slow"), std::find(ran.begin(), ran.end(), "c"));
    // Without a runner of its own the batch runs on the engine; the workers stay free after it.
    const auto plain = engine->execute_batch({{"SELECT 2", 1, 1}, {"SELECT 1", 0, 0}}, 1);
    ASSERT_EQ(plain.size(), 2U);
    // The list gave position 1 before position 0, so the answers come back in the reverse of the
    // list order.
    EXPECT_EQ(plain[0].second.result.rows[0][0], "1");
    EXPECT_EQ(plain[1].second.result.rows[0][0], "2");
    for (std::size_t worker = 0; worker < 3; ++worker) EXPECT_TRUE(engine->idle(worker));
    // An empty batch has nothing to wait for and returns an empty result.
    EXPECT_TRUE(engine->execute_batch({}, 1).empty());
}

}  // namespace
}  // namespace kivdb::test
