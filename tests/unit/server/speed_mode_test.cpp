// Speed mode: which texts it takes, its routing key and ranges, veltra_points parsing, and
// reads answered by workers only while their copies are current.
#include "speed/speed_mode.h"

#include <gtest/gtest.h>

#include "speed/speed_points.h"
#include "speed/speed_routing.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace qorkiv {
namespace {

// Table-driven tests pin the functions that read raw SQL text for the mode, and a fixture then
// runs whole statements through SpeedMode and an in-memory engine. A fixture statement goes to the
// mode's answer step first; if that yields nothing, it runs on the engine and after_plain receives
// its text and result. The mode and the tests share one EngineHandle, so a write made directly on
// the handle stays unknown to the mode. A count that lacks such a row therefore shows that a
// worker's copy answered. The points must be raised before the gear can be enabled.
TEST(SpeedRouting, ClassifiesTheKeyTextByPrefix) {
    // Only the start of the text has to match, so SPEEDY still enables. After SET, veltra_points
    // counts wherever it stands, even inside a literal, while a SELECT with the same literal is no
    // command.
    const std::pair<std::string_view, std::optional<SpeedCommand>> cases[] = {
        {"  enable veltra speed  ", SpeedCommand::Enable},
        {"ENABLE VELTRA SPEEDY", SpeedCommand::Enable},
        {"DISABLE VELTRA SPEED;", SpeedCommand::Disable},
        {"SHOW VELTRA STATUS;", SpeedCommand::Status},
        {"SHOW VELTRA", std::nullopt},
        {"set VELTRA_POINTS = 2.5;", SpeedCommand::SetPoints},
        {"SET application_name = 'veltra_points'", SpeedCommand::SetPoints},
        {"RESET veltra_points", SpeedCommand::ResetPoints},
        {"show veltra_points", SpeedCommand::ShowPoints},
        {"SELECT 'veltra_points'", std::nullopt},
        {"SELECT 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(speed_command(text), expected) << text;
    }
}

TEST(SpeedRouting, WorkersTakeOnlyReadsTheirCopyAnswersAlike) {
    // Words inside a literal do not count: 'for into nextval' stays a worker read, while the same
    // words outside quotes turn the statement away. A sequence call on a worker would advance the
    // copy's sequence and not the engine's.
    const std::pair<std::string_view, bool> cases[] = {
        {"select * from t", true},
        {"SELECT count(*) FROM t WHERE name = 'for into nextval'", true},
        {"SELECT\t1", false},
        {"WITH x AS (SELECT 1) SELECT * FROM x", false},
        {"SELECT * INTO t2 FROM t", false},
        {"SELECT * FROM t FOR UPDATE", false},
        {"SELECT nextval('s')", false},
        {"SELECT setval('s', 3)", false},
        {"SELECT current_user", false},
        {"SELECT * FROM pg_class", false},
        {"SELECT * FROM information_schema.tables", false},
        {"SELECT * FROM v$session", false},
        {"INSERT INTO t VALUES (1)", false},
        {"UPDATE t SET v = 1 WHERE id = 1", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_worker_read(text), expected) << text;
}

TEST(SpeedRouting, KeyIsTheValueComparedAfterWhere) {
    // The key is the text after the equals sign, so a >= 5 yields 5 but a > 5 yields none. A
    // quoted key ends at the next quote, which cuts 'it''s' down to it, and a missing closing
    // quote gives no key. An unquoted key stops before a closing parenthesis or semicolon.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"SELECT * FROM t WHERE id = 42", "42"},
        {"UPDATE t SET v = 1 WHERE id = 42;", "42"},
        {"SELECT * FROM t WHERE name = 'x y'", "x y"},
        {"SELECT * FROM t WHERE name = 'it''s'", "it"},
        {"SELECT * FROM t WHERE a >= 5", "5"},
        {"SELECT * FROM t WHERE (a = 7)", "7"},
        {"SELECT * FROM t WHERE a = 'open", std::nullopt},
        {"SELECT * FROM t WHERE a = )", std::nullopt},
        {"SELECT * FROM t WHERE a > 5", std::nullopt},
        {"INSERT INTO t VALUES (1)", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(extract_routing_key(text), expected) << text;
    }
    const auto ranges = worker_ranges(4);
    // The slot number itself is not pinned, only that equal keys from different statement texts
    // reach the same worker.
    EXPECT_EQ(worker_for_slot(ranges, routing_slot("42")),
              worker_for_slot(ranges, routing_slot(*extract_routing_key("x WHERE id = 42;"))));
}

TEST(SpeedRouting, RangesSplitTheSlotsEvenlyAndCoverThemAll) {
    auto text = [](std::size_t workers) {
        std::string out;
        for (const HashRange& r : worker_ranges(workers)) {
            out += std::to_string(r.start) + "-" + std::to_string(r.end) + " ";
        }
        return out;
    };
    // Both ends of a range are inclusive. With three workers 65536 / 3 is 21845 remainder 1, and
    // the last range takes the extra slot: 43690 to 65535 holds 21846.
    EXPECT_EQ(text(2), "0-32767 32768-65535 ");
    EXPECT_EQ(text(3), "0-21844 21845-43689 43690-65535 ");
    EXPECT_EQ(text(4), "0-16383 16384-32767 32768-49151 49152-65535 ");
    // Slot 21845 is the first one past worker 0's end at 21844, so an off-by-one in the lookup
    // would show here.
    EXPECT_EQ(worker_for_slot(worker_ranges(3), 21845), 1U);
    EXPECT_EQ(worker_for_slot(worker_ranges(3), 65535), 2U);
}

TEST(SpeedPoints, ParsesInItsOrderOfChecks) {
    // The equals sign is checked first, then the number, then the minimum. The final semicolon is
    // dropped but a space before it is kept, so "2 ;" fails as '2 '. The text nan does parse as a
    // number and so fails at the minimum instead.
    const std::pair<std::string_view, std::string> cases[] = {
        {"SET veltra_points = 4", "4"},
        {"set VELTRA_POINTS = 2.5;", "2.5"},
        {"SET veltra_points = +1e0", "1"},
        {"SET veltra_points = 0.01", "0.01"},
        {"SET veltra_points 2", "Syntax: SET veltra_points = <value>"},
        {"SET veltra_points = abc",
         "Invalid Veltra Accelerator Meter value: 'abc' — must be a number"},
        {"SET veltra_points = 2 ;",
         "Invalid Veltra Accelerator Meter value: '2 ' — must be a number"},
        {"SET veltra_points = ", "Invalid Veltra Accelerator Meter value: '' — must be a number"},
        {"SET veltra_points = 0.001", "Veltra Accelerator Meter minimum is 0.01"},
        {"SET veltra_points = nan", "Veltra Accelerator Meter minimum is 0.01"},
        {"SET veltra_points = -3", "Veltra Accelerator Meter minimum is 0.01"},
        {"SET application_name = 'veltra_points'",
         "Invalid Veltra Accelerator Meter value: ''veltra_points'' — must be a number"},
    };
    for (const auto& [text, expected] : cases) {
        const kivdb::Result<double> parsed = parse_speed_points(text);
        // Both sides go through std::to_string, so +1e0 and 1 compare equal as 1.000000. An
        // expected error text is never handed to std::stod, because that branch is taken only when
        // parsing succeeded.
        EXPECT_EQ(parsed ? std::to_string(*parsed) : parsed.error(),
                  parsed ? std::to_string(std::stod(expected)) : expected)
            << text;
    }
    EXPECT_EQ(check_points_limit(64, 8).error(),
              "Veltra Accelerator Meter value 64.00 exceeds hardware limit 8.00 (your hardware "
              "supports up to 8 veltra points)");
    // The limit is inclusive: 8 points on hardware that supports 8 are accepted.
    EXPECT_TRUE(check_points_limit(8, 8));
}

// The door's order around the mode: the mode first, the engine on the plain path, then the
// mode's after-step.
class SpeedModeTest : public ::testing::Test {
  protected:
    kivdb::QueryResult run(std::string_view sql) {
        if (auto answered = mode_.answer(sql, 1)) return std::move(*answered);
        // The guard lives inside the lambda, so the database lock is released before after_plain
        // runs.
        kivdb::QueryResult result = [&] {
            auto guard = handle_->lock_database(1);
            return kivdb::execute_sql(guard->engine(), sql);
        }();
        mode_.after_plain(sql, result);
        return result;
    }
    // Reduces a result to one string: an error gets the prefix ERROR, a result without rows gives
    // its message, and otherwise the last column of the first row is returned. Further rows are
    // not seen through it.
    std::string single(std::string_view sql) {
        const kivdb::QueryResult result = run(sql);
        if (!result.ok) return "ERROR " + result.message;
        return result.rows.empty() ? result.message : result.rows[0].back();
    }
    // Changes the shared engine behind the mode's back: a read that still answers from the
    // old state was served by a worker.
    void change_unseen(std::string_view sql) {
        auto guard = handle_->lock_database();
        ASSERT_TRUE(kivdb::execute_sql(guard->engine(), sql).ok);
    }

    // Must stay declared before mode_, which is built from it; members are initialized in
    // declaration order.
    std::shared_ptr<kivdb::EngineHandle> handle_ =
        std::make_shared<kivdb::EngineHandle>(std::make_unique<kivdb::Engine>());
    SpeedMode mode_{handle_};
};

TEST_F(SpeedModeTest, CommandsKeepTheirStateAndMessages) {
    const kivdb::QueryResult off = run("SHOW VELTRA STATUS");
    EXPECT_EQ(off.message, "SHOW 3");
    EXPECT_EQ(off.rows[2][1], "Gear 1 — single engine + turbo fast path");
    EXPECT_EQ(single("SHOW veltra_points"), "1.00");
    // The default of 1.00 points is too few for Gear 2. The same command succeeds below once the
    // points are 2.
    EXPECT_TRUE(single("ENABLE VELTRA SPEED")
                    .starts_with("ERROR VELTRA: insufficient resources for Gear 2. PAO proven: "));
    EXPECT_EQ(single("DISABLE VELTRA SPEED"), "ERROR VELTRA: already in Gear 1 (Legacy)");
    ASSERT_EQ(single("SET veltra_points = 2"), "SET veltra_points = 2");
    EXPECT_TRUE(single("ENABLE VELTRA SPEED")
                    .starts_with("VELTRA SPEED ENABLED — Gear 2 active. Workers: 2, PAO cores: "));
    EXPECT_EQ(single("ENABLE VELTRA SPEED"), "ERROR VELTRA: already in Gear 2 (Veltra Speed)");
    const kivdb::QueryResult on = run("SHOW VELTRA STATUS");
    // Gear 1 reports three rows and Gear 2 ten. With two workers, the last two rows, at indexes 8
    // and 9, show one hash range per worker.
    ASSERT_EQ(on.message, "SHOW 10");
    EXPECT_EQ(on.rows[8][1], "hash [0-32767] state=Active");
    EXPECT_EQ(on.rows[9][1], "hash [32768-65535] state=Active");
    // Resetting the points while Gear 2 is on leaves the workers running: DISABLE still finds 2 of
    // them to join.
    EXPECT_EQ(single("RESET veltra_points"), "RESET veltra_points = 1.0");
    EXPECT_EQ(single("DISABLE VELTRA SPEED"),
              "VELTRA SPEED DISABLED — returned to Gear 1. 2 workers joined, 0 rows drained.");
}

TEST_F(SpeedModeTest, OnlyAdminSwitchesTheGearAndSuperusersSetThePoints) {
    ASSERT_TRUE(run("CREATE USER bob WITH SUPERUSER PASSWORD 'x'").ok);
    ASSERT_TRUE(run("CREATE USER eve WITH PASSWORD 'x'").ok);
    // Switches the user directly in the shared engine, so the statements that follow are judged as
    // that user. The temporary guard is released at the end of the expression.
    auto become = [&](const char* user) { handle_->lock_database()->engine().current_user = user; };
    become("bob");
    EXPECT_EQ(single("SET veltra_points = 2"), "SET veltra_points = 2");
    // The points are already 2 here, so the refusal is about the user and not about resources. The
    // SUPERUSER attribute covers the points but not the gear.
    EXPECT_EQ(single("ENABLE VELTRA SPEED"),
              "ERROR VELTRA: only superuser can enable Veltra Speed");
    become("eve");
    // The value is parsed before the permission is checked, so even a user without the right gets
    // the parse error first.
    EXPECT_EQ(single("SET veltra_points = abc"),
              "ERROR Invalid Veltra Accelerator Meter value: 'abc' — must be a number");
    EXPECT_EQ(single("SET veltra_points = 2"),
              "ERROR Permission denied: SET veltra_points requires superuser");
    EXPECT_EQ(single("RESET veltra_points"),
              "ERROR Permission denied: RESET veltra_points requires superuser");
    // Reading the points needs no privilege, and the refused statements above left bob's value in
    // place.
    EXPECT_EQ(single("SHOW veltra_points"), "2.00");
}

TEST_F(SpeedModeTest, WorkersAnswerOnlyWhileTheirCopyIsCurrent) {
    ASSERT_TRUE(run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").ok);
    ASSERT_TRUE(run("INSERT INTO t VALUES (1, 'a'), (2, 'b')").ok);
    ASSERT_TRUE(run("SET veltra_points = 2").ok);
    ASSERT_TRUE(run("ENABLE VELTRA SPEED").ok);
    // The engine now has three rows while the copies have two, so a count of 2 can come only from
    // a worker.
    change_unseen("INSERT INTO t VALUES (9, 'unseen')");
    // Both workers hold the copy of enable time.
    EXPECT_EQ(single("SELECT count(*) FROM t WHERE id = 1"), "1");
    EXPECT_EQ(single("SELECT count(*) FROM t"), "2");
    EXPECT_EQ(single("SELECT count(*) FROM t"), "2");
    // A write through the entry makes the copies stale: the next reads are the engine's.
    EXPECT_EQ(single("INSERT INTO t VALUES (3, 'c')"), "INSERT 0 1");
    // Four is the two first rows, the unseen one and the new one, which only the engine holds
    // together at this point.
    EXPECT_EQ(single("SELECT count(*) FROM t"), "4");
    // So does an open transaction, the reader's own included.
    ASSERT_TRUE(run("BEGIN").ok);
    ASSERT_TRUE(run("DELETE FROM t WHERE id = 3").ok);
    // The deletion is not committed, so 3 is visible only to a read that runs inside the
    // transaction on the engine. After ROLLBACK the count is 4 again.
    EXPECT_EQ(single("SELECT count(*) FROM t"), "3");
    ASSERT_TRUE(run("ROLLBACK").ok);
    EXPECT_EQ(single("SELECT count(*) FROM t"), "4");
    // A read the copy cannot answer runs on the engine.
    ASSERT_TRUE(run("CREATE VIEW tv AS SELECT id FROM t").ok);
    EXPECT_EQ(single("SELECT count(*) FROM tv"), "4");
    EXPECT_EQ(single("SELECT * FROM missing"), single("SELECT * FROM missing"));
    const kivdb::QueryResult all = run("SHOW ALL");
    ASSERT_TRUE(all.ok);
    // The mode adds its own rows at the end of SHOW ALL, points before gear, and the row count in
    // the message has to include them.
    EXPECT_EQ(all.rows.back(), (kivdb::ResultRow{"veltra_gear", "2 (Veltra Speed)"}));
    EXPECT_EQ(all.rows[all.rows.size() - 2], (kivdb::ResultRow{"veltra_points", "2.0"}));
    EXPECT_EQ(all.message, "SHOW " + std::to_string(all.rows.size()));
    EXPECT_TRUE(run("DISABLE VELTRA SPEED").ok);
    EXPECT_EQ(single("SELECT count(*) FROM t"), "4");
}

}  // namespace
}  // namespace qorkiv
