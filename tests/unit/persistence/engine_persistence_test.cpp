// The engine's side of durability: attachment, logging, checkpoints and the flusher's passes.
#include "persistence/engine_persistence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dml/row_effects.h"
#include "dml/row_effects_record.h"
#include "log_texts.h"
#include "persistence/byte_order.h"
#include "persistence/checkpoint.h"
#include "persistence/crc32.h"
#include "persistence/durable_file.h"
#include "persistence/flush_loop.h"
#include "persistence/persistence.h"
#include "persistence/replay_failures.h"
#include "persistence/wal_record.h"
#include "persistence/wal_segment.h"
#include "state/engine_handle.h"
#include "statement/execute_sql.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

// What the statement entry does for a statement that succeeds.
Status log_settled(Engine& engine, std::string_view sql) {
    auto ticket = engine.statement_log->append(sql);
    if (!ticket) return Error{ticket.error()};
    engine.statement_log->settle(*ticket);
    return ok_status();
}

}  // namespace

TEST(StatementLog, AttachRecoversAndKeepsThePersistence) {
    TempDir dir;
    {
        auto p = open_persistence(dir.path());
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(wal_append(p->wal, "CREATE TABLE t (a INTEGER)").ok());
        ASSERT_TRUE(wal_flush(p->wal).ok());
    }
    Engine engine;
    EXPECT_EQ(set_checkpoint_interval(engine, 5), std::nullopt);
    auto report = attach_persistence(engine, dir.path());
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(*report, "No checkpoint found, 1 WAL records replayed");
    ASSERT_NE(engine.persistence(), nullptr);
    EXPECT_EQ(engine.persistence()->wal.next_lsn, 2u);
    EXPECT_EQ(set_checkpoint_interval(engine, 0), 10'000u);
    EXPECT_EQ(set_checkpoint_interval(engine, 3), 3u);
}

TEST(StatementLog, AttachFailuresLeaveNoPersistence) {
    TempDir dir;
    spill(checkpoint_path(dir.path()), "damaged checkpoint file, long enough");
    Engine engine;
    auto load = attach_persistence(engine, dir.path());
    ASSERT_FALSE(load.ok());
    EXPECT_TRUE(load.error().starts_with("Persistence load: Checkpoint CRC mismatch"))
        << load.error();
    EXPECT_EQ(engine.persistence(), nullptr);

    spill(dir.path() / "plain_file", "x");
    auto init = attach_persistence(engine, dir.path() / "plain_file");
    ASSERT_FALSE(init.ok());
    EXPECT_TRUE(init.error().starts_with("Persistence init: ")) << init.error();
}

TEST(StatementLog, WithoutPersistenceNothingIsWritten) {
    Engine engine;
    EXPECT_EQ(engine.statement_log, nullptr);
    EXPECT_TRUE(checkpoint_now(engine).ok());
    EXPECT_TRUE(flush_log(engine).ok());
}

TEST(StatementLog, OnlySettledRecordsReachTheDisk) {
    TempDir dir;
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
    ASSERT_NE(engine.statement_log, nullptr);
    StatementLog& log = *engine.statement_log;
    auto done = log.append("SETTLED");
    auto failed = log.append("WITHDRAWN");
    ASSERT_TRUE(done.ok() && failed.ok());
    log.settle(*done);
    auto running = log.append("STILL RUNNING");
    ASSERT_TRUE(running.ok());
    log.withdraw(*failed);
    ASSERT_TRUE(flush_log(engine).ok());
    EXPECT_EQ(log_texts(dir.path()), std::vector<std::string>{"SETTLED"});
    log.settle(*running);
    ASSERT_TRUE(flush_log(engine).ok());
    EXPECT_EQ(log_texts(dir.path()), (std::vector<std::string>{"SETTLED", "STILL RUNNING"}));
    // A text longer than one record is logged (as pieces), not refused.
    EXPECT_TRUE(log.append(std::string(1'000'001, 'x')).ok());
}

TEST(StatementLog, CheckpointsWhenDue) {
    TempDir dir;
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
    (void)set_checkpoint_interval(engine, 2);
    ASSERT_TRUE(log_settled(engine, "S1").ok());
    EXPECT_FALSE(engine.statement_log->checkpoint_due());
    ASSERT_TRUE(log_settled(engine, "S2").ok());
    EXPECT_TRUE(engine.statement_log->checkpoint_due());
    ASSERT_TRUE(engine.statement_log->checkpoint(engine).ok());
    EXPECT_TRUE(std::filesystem::exists(checkpoint_path(dir.path())));
    EXPECT_FALSE(engine.statement_log->checkpoint_due());
    EXPECT_EQ(engine.persistence()->wal.segment_number, 2u);
    EXPECT_TRUE(log_texts(dir.path()).empty());
}

TEST(StatementLog, ClosingTheEngineFlushesWhatIsQueued) {
    TempDir dir;
    {
        Engine engine;
        ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
        ASSERT_TRUE(log_settled(engine, "LAST WORDS").ok());
    }
    EXPECT_EQ(log_texts(dir.path()), std::vector<std::string>{"LAST WORDS"});
}

TEST(FlushSchedule, AdaptsToCleanBusyAndFailedPasses) {
    using Pass = FlushSchedule::Pass;
    FlushSchedule s;
    EXPECT_EQ(s.pause().count(), 2'000);
    s.record(Pass::NoPersistence);
    EXPECT_EQ(s.pause().count(), 2'000);
    const struct {
        int passes;
        std::int64_t pause_after;
    } clean[] = {{1, 2'000}, {9, 2'000}, {1, 5'000}, {39, 5'000}, {1, 10'000}, {100, 10'000}};
    for (const auto& c : clean) {
        for (int i = 0; i < c.passes; ++i) s.record(Pass::Flushed);
        EXPECT_EQ(s.pause().count(), c.pause_after) << s.clean_passes();
    }
    s.record(Pass::Busy);
    EXPECT_EQ(s.pause().count(), 500);
    EXPECT_EQ(s.clean_passes(), 0u);
    s.record(Pass::NoPersistence);
    EXPECT_EQ(s.pause().count(), 500);
    s.record(Pass::Flushed);
    EXPECT_EQ(s.pause().count(), 2'000);
    for (int i = 0; i < 20; ++i) s.record(Pass::Flushed);
    EXPECT_EQ(s.retry_pause().count(), 0);
    const std::int64_t retry_after_failures[] = {10, 20, 40, 80, 160, 320, 640, 1'000, 1'000};
    for (const std::int64_t retry : retry_after_failures) {
        s.record(Pass::Failed);
        EXPECT_EQ(s.pause().count(), 2'000);
        EXPECT_EQ(s.retry_pause().count(), retry);
    }
    EXPECT_EQ(s.clean_passes(), 0u);
    s.record(Pass::Busy);
    EXPECT_EQ(s.retry_pause().count(), 1'000);
    s.record(Pass::Flushed);
    EXPECT_EQ(s.retry_pause().count(), 0);
}

TEST(FlushPass, FlushesWhenFreeAndStepsAsideWhenBusy) {
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    ASSERT_TRUE(attach_persistence(*engine, dir.path()).ok());
    EngineHandle handle(std::move(engine));
    {
        auto guard = handle.lock_database();
        ASSERT_TRUE(guard.ok());
        ASSERT_TRUE(log_settled(guard->engine(), "QUEUED").ok());
        auto busy = std::async(std::launch::async, [&handle] { return flush_pass(handle); });
        EXPECT_EQ(busy.get(), FlushSchedule::Pass::Busy);
    }
    EXPECT_TRUE(log_texts(dir.path()).empty());
    EXPECT_EQ(flush_pass(handle), FlushSchedule::Pass::Flushed);
    EXPECT_EQ(log_texts(dir.path()), std::vector<std::string>{"QUEUED"});

    {
        auto guard = handle.lock_database();
        ASSERT_TRUE(log_settled(guard->engine(), "AT SHUTDOWN").ok());
    }
    ASSERT_TRUE(final_flush(handle).ok());
    EXPECT_EQ(log_texts(dir.path()), (std::vector<std::string>{"QUEUED", "AT SHUTDOWN"}));

    // A session writing its own records steps aside for a write in flight (it waits for that
    // write's end in LogSync instead); once the writer's role is free it writes them.
    {
        auto guard = handle.lock_database();
        ASSERT_TRUE(log_settled(guard->engine(), "MINE").ok());
    }
    ASSERT_TRUE(handle.log_sync().try_claim_write());
    EXPECT_EQ(flush_pass(handle, FlushUrgency::Lead), FlushSchedule::Pass::Busy);
    handle.log_sync().release_write();
    EXPECT_EQ(flush_pass(handle, FlushUrgency::Lead), FlushSchedule::Pass::Flushed);
    EXPECT_EQ(log_texts(dir.path()), (std::vector<std::string>{"QUEUED", "AT SHUTDOWN", "MINE"}));
    EXPECT_TRUE(handle.log_sync().try_claim_write());

    EngineHandle bare(std::make_unique<Engine>());
    EXPECT_EQ(flush_pass(bare), FlushSchedule::Pass::NoPersistence);
}

TEST(FlushLoop, StopsWhenAsked) {
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    ASSERT_TRUE(attach_persistence(*engine, dir.path()).ok());
    ASSERT_TRUE(log_settled(*engine, "BACKGROUND").ok());
    EngineHandle handle(std::move(engine));
    {
        std::jthread flusher(
            [&handle](std::stop_token stop) { wal_flush_loop(handle, true, stop); });
        // Wait for the flusher through the lock rather than the clock.
        auto flushed = [&handle] {
            auto guard = handle.lock_database();
            return !guard->engine().persistence()->wal.dirty;
        };
        while (!flushed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(log_texts(dir.path()), std::vector<std::string>{"BACKGROUND"});
}

}  // namespace kivdb::test

namespace kivdb::test {

// A transaction of several statements reaches the log inside its frame and comes back whole;
// a frame cut short by damage in the middle of the log is rolled back at recovery.
TEST(StatementLog, CommittedTransactionIsFramedAndReplayedWhole) {
    TempDir dir;
    {
        Engine engine;
        ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
        for (const char* sql : {"CREATE TABLE t (a INTEGER)", "BEGIN", "INSERT INTO t VALUES (1)",
                                "INSERT INTO t VALUES (2)", "COMMIT", "BEGIN",
                                "INSERT INTO t VALUES (3)", "COMMIT"}) {
            ASSERT_TRUE(execute_sql(engine, sql).ok) << sql;
        }
        ASSERT_TRUE(flush_log(engine).ok());
    }
    EXPECT_EQ(log_texts(dir.path()),
              (std::vector<std::string>{"CREATE TABLE t (a INTEGER)", "BEGIN",
                                        "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)",
                                        "COMMIT", "INSERT INTO t VALUES (3)"}));
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
    EXPECT_FALSE(engine.transaction.in_transaction);
    EXPECT_EQ(execute_sql(engine, "SELECT count(*) FROM t").rows[0][0], "3");
}

TEST(StatementLog, FrameCutByDamageIsRolledBack) {
    TempDir dir;
    {
        auto p = open_persistence(dir.path());
        ASSERT_TRUE(p.ok());
        for (const char* sql : {"CREATE TABLE t (a INTEGER)", "BEGIN", "INSERT INTO t VALUES (1)",
                                "INSERT INTO t VALUES (2)", "COMMIT", "INSERT INTO t VALUES (9)"}) {
            ASSERT_TRUE(wal_append(p->wal, sql).ok());
        }
        ASSERT_TRUE(wal_flush(p->wal).ok());
    }
    // A flipped byte inside the frame, with whole records after it: damage in the middle.
    const auto segment = wal_directory(dir.path()) / segment_file_name(1);
    std::string bytes = read_whole_file(segment).value();
    bytes[bytes.find("VALUES (2)")] ^= 0x55;
    ASSERT_TRUE(write_file_synced(segment, bytes).ok());

    // Refused until the operator accepts the loss; then the frame is rolled back, and stays so.
    {
        Engine engine;
        EXPECT_FALSE(attach_persistence(engine, dir.path()).ok());
    }
    for (int start = 0; start < 2; ++start) {
        Engine engine;
        ASSERT_TRUE(attach_persistence(engine, dir.path(), /*accept_log_damage=*/true).ok());
        EXPECT_FALSE(engine.transaction.in_transaction);
        EXPECT_EQ(execute_sql(engine, "SELECT count(*) FROM t").rows[0][0], "0");
    }
    EXPECT_EQ(log_texts(dir.path()), std::vector<std::string>{"CREATE TABLE t (a INTEGER)"});
}

// A segment as the earlier log version wrote it: row statements hold the values of their clock
// calls as untyped literals.
std::string earlier_segment(const std::vector<std::string>& texts) {
    std::string bytes = "QWAL";
    put_le<std::uint32_t>(bytes, kUntypedInstantsSegmentVersion);
    put_le<std::uint64_t>(bytes, 0);
    std::uint64_t lsn = 1;
    for (const std::string& text : texts) bytes += encode_wal_record(lsn++, 0, text);
    return bytes;
}

std::vector<ResultRow> rows_of(Engine& engine, std::string_view sql) {
    return execute_sql(engine, sql).rows;
}

// The earlier version's records replay to the instants they stored, beside those of the current
// version, while a statement run now reads an untyped literal beside an interval as interval
// input; appends after the upgrade open a segment of the current version.
TEST(StatementLog, EarlierSegmentReplaysItsUntypedInstantsAsWritten) {
    TempDir dir;
    const std::string update =
        "UPDATE ev SET at = '2026-12-17 04:10:00.5+00' - INTERVAL '1 hour' WHERE id = 2";
    const auto wal = wal_directory(dir.path());
    ASSERT_TRUE(make_private_directories(wal).ok());
    const std::string earlier = earlier_segment(
        {"CREATE TABLE ev (id INTEGER, at TIMESTAMPTZ, day TIMESTAMP)",
         "INSERT INTO ev VALUES (1, '2026-12-17 04:10:00.123+00' + INTERVAL '1 day', "
         "'2026-12-17' - INTERVAL '1 day'), (2, NULL, NULL)",
         update, "INSERT INTO ev VALUES (3, 'tomorrow' + INTERVAL '1 day', NULL)"});
    spill(wal / segment_file_name(1), earlier);
    const std::vector<ResultRow> replayed = {
        {"1", "2026-12-18 04:10:00.123+00", "2026-12-16 00:00:00"},
        {"2", "2026-12-17 03:10:00.5+00", "NULL"}};
    {
        // The last record ('tomorrow' + INTERVAL) failed when it was written too: the override
        // starts past it.
        Engine engine;
        ASSERT_TRUE(attach_persistence(engine, dir.path(), true).ok());
        EXPECT_EQ(rows_of(engine, "SELECT id, at, coalesce(day::text, 'NULL') FROM ev ORDER BY id"),
                  replayed);
        const QueryResult refused = execute_sql(engine, update);
        EXPECT_EQ(refused.sqlstate, "22007") << refused.message;
        ASSERT_TRUE(execute_sql(engine,
                                "INSERT INTO ev VALUES (4, now() + INTERVAL '1 day', "
                                "localtimestamp - INTERVAL '1 hour')")
                        .ok);
        ASSERT_TRUE(flush_log(engine).ok());
    }
    // The upgrade checkpointed what the earlier segment made; appends went to a segment of the
    // current version after it.
    EXPECT_TRUE(std::filesystem::exists(checkpoint_path(dir.path())));
    const auto segments = list_segments(wal).value();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_GT(segments[0].number, 1u);
    const std::string current = read_whole_file(wal / segments[0].name).value();
    EXPECT_TRUE(current.starts_with(segment_header()));
    EXPECT_NE(current.find("(4, TIMESTAMPTZ '"), std::string::npos) << current;
    EXPECT_NE(current.find("TIMESTAMP '"), std::string::npos) << current;

    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path(), true).ok());
    EXPECT_EQ(rows_of(engine,
                      "SELECT id, at, coalesce(day::text, 'NULL') FROM ev WHERE id < 4 "
                      "ORDER BY id"),
              replayed);
    EXPECT_EQ(rows_of(engine,
                      "SELECT at - now() > INTERVAL '23 hours', day < localtimestamp "
                      "FROM ev WHERE id = 4"),
              (std::vector<ResultRow>{{"t", "t"}}));
}

namespace {

// A log whose framed transaction holds `middle` between two records that make rows, followed by
// records that change one of them (as row effects, then as text) and one that makes its own.
std::vector<std::string> log_around(std::string_view middle) {
    TableEffects changed;
    changed.table = "t";
    changed.columns = 2;
    changed.changed = {
        {{Value::integer(2), Value::text_value("a")}, {Value::integer(2), Value::text_value("c")}}};
    RowEffects effects;
    effects.tables = {changed};
    return {"CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)",
            "CREATE TABLE u (k INTEGER)",
            "BEGIN",
            "INSERT INTO t VALUES (2, 'a')",
            std::string(middle),
            "INSERT INTO u VALUES (5)",
            "COMMIT",
            encode_row_effects(effects),
            "UPDATE t SET v = v || 'd' WHERE k = 2",
            "INSERT INTO u VALUES (6)"};
}

void write_log(const TempDir& dir, const std::vector<std::string>& texts) {
    auto p = open_persistence(dir.path());
    ASSERT_TRUE(p.ok());
    for (const std::string& text : texts) ASSERT_TRUE(wal_append(p->wal, text).ok());
    ASSERT_TRUE(wal_flush(p->wal).ok());
}

}  // namespace

// With the override, a record that fails leaves out its whole transaction (the records before it
// are undone, those after it are not run), and every later record that then cannot apply, or
// changes no row, is listed and counted, never dropped in silence.
TEST(ReplayOverride, FailingRecordLeavesOutItsWholeTransactionAndListsWhatMissesIt) {
    {
        // The same log with a record that applies: every record finds its row.
        TempDir dir;
        write_log(dir, log_around("INSERT INTO u VALUES (4)"));
        Engine engine;
        auto report = attach_persistence(engine, dir.path(), /*accept_log_damage=*/true);
        ASSERT_TRUE(report.ok()) << report.error();
        EXPECT_EQ(report->find("skipped"), std::string::npos) << *report;
        EXPECT_EQ(rows_of(engine, "SELECT k, v FROM t"), (std::vector<ResultRow>{{"2", "cd"}}));
        EXPECT_EQ(rows_of(engine, "SELECT k FROM u ORDER BY k"),
                  (std::vector<ResultRow>{{"4"}, {"5"}, {"6"}}));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / kSkippedRecordsFile));
    }
    TempDir dir;
    write_log(dir, log_around("INSERT INTO no_such VALUES (1)"));
    {
        Engine engine;
        auto refused = attach_persistence(engine, dir.path());
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().find("failed at replay"), std::string::npos) << refused.error();
    }
    Engine engine;
    auto report = attach_persistence(engine, dir.path(), /*accept_log_damage=*/true);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_NE(report->find("4 log records failed at replay and were skipped"), std::string::npos)
        << *report;
    EXPECT_NE(report->find("1 later log records changed no row after a skipped record"),
              std::string::npos)
        << *report;
    EXPECT_FALSE(engine.transaction.in_transaction);
    EXPECT_TRUE(rows_of(engine, "SELECT k, v FROM t").empty());
    EXPECT_EQ(rows_of(engine, "SELECT k FROM u ORDER BY k"), (std::vector<ResultRow>{{"6"}}));
    const std::string listed = read_whole_file(dir.path() / kSkippedRecordsFile).value();
    const std::vector<std::string> in_order = {"left out with its transaction",
                                               "INSERT INTO t VALUES (2, 'a')",
                                               "no_such",
                                               "INSERT INTO u VALUES (5)",
                                               "no row of \"t\" holds (2, a)",
                                               "changed no row",
                                               "UPDATE t SET v = v || 'd' WHERE k = 2"};
    std::size_t at = 0;
    for (const std::string& part : in_order) {
        const std::size_t found = listed.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in\n" << listed;
        at = found;
    }
    EXPECT_EQ(listed.find("INSERT INTO u VALUES (6)"), std::string::npos) << listed;
}

// The checkpoint image as the earlier release wrote it: its version byte, checksum renewed.
void mark_checkpoint_version(const std::filesystem::path& data_dir, char version) {
    std::string image = read_whole_file(checkpoint_path(data_dir)).value();
    image.resize(image.size() - 4);
    image[5] = version;
    put_le<std::uint32_t>(image, wal_crc32(image));
    spill(checkpoint_path(data_dir), image);
}

std::string attach_report(Engine& engine, const std::filesystem::path& data_dir) {
    auto report = attach_persistence(engine, data_dir);
    EXPECT_TRUE(report.ok()) << report.error();
    return report.ok() ? *report : "";
}

// An earlier release logged a row left to a default of now() as its text, which draws the clock
// again at each replay: the first start checkpoints what it drew, so the value stays put and a
// later row record of it finds its row. A checkpoint of an earlier version is written again too;
// a directory of this release is not checkpointed at start.
TEST(StatementLog, FirstStartOnAnEarlierReleaseCheckpointsOnce) {
    TempDir dir;
    ASSERT_TRUE(make_private_directories(wal_directory(dir.path())).ok());
    spill(wal_directory(dir.path()) / segment_file_name(1),
          earlier_segment({"CREATE TABLE t (k INTEGER, r FLOAT8, ts TIMESTAMPTZ DEFAULT now())",
                           "INSERT INTO t (k) VALUES (1)"}));
    const std::string upgraded = ", checkpointed for this release";
    std::string drawn;
    {
        Engine engine;
        EXPECT_EQ(attach_report(engine, dir.path()),
                  "No checkpoint found, 2 WAL records replayed" + upgraded);
        drawn = rows_of(engine, "SELECT ts FROM t")[0][0];
        ASSERT_TRUE(execute_sql(engine, "UPDATE t SET r = random()").ok);
        ASSERT_TRUE(flush_log(engine).ok());
    }
    std::string r;
    {
        Engine engine;
        EXPECT_EQ(attach_report(engine, dir.path()).find(upgraded), std::string::npos);
        const std::vector<ResultRow> rows = rows_of(engine, "SELECT ts, r FROM t");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], drawn);
        r = rows[0][1];
        ASSERT_TRUE(checkpoint_now(engine).ok());
    }
    mark_checkpoint_version(dir.path(), 6);
    {
        Engine engine;
        EXPECT_NE(attach_report(engine, dir.path()).find(upgraded), std::string::npos);
        EXPECT_EQ(rows_of(engine, "SELECT ts, r FROM t"), (std::vector<ResultRow>{{drawn, r}}));
    }
    EXPECT_EQ(read_whole_file(checkpoint_path(dir.path())).value()[5], kCheckpointVersion);
}

}  // namespace kivdb::test
