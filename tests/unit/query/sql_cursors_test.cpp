// SQL cursors: reading the statements, and the rows FETCH and MOVE hand out as PostgreSQL does,
// over a result larger than one page.
#include "query/sql_cursors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../schema/run_statements.h"

namespace kivdb::test {
namespace {

// Tests cursors at two levels. read_cursor_statement is checked alone, turning text into a declare
// or fetch statement. The CursorRows fixture then passes statements to SqlCursors, which obtains
// rows by calling back into a runner over a real engine. Reading has three outcomes: no value for
// text that is not a cursor statement, a held error for a malformed one, and a held statement
// otherwise. Cursor state lasts between calls, so the order of the fetches within a test matters.
TEST(SqlCursors, ReadsDeclareAndLeavesProceduralBlocks) {
    struct Case {
        const char* text;
        const char* name;  // nullptr: not a cursor statement
        bool hold;
        bool no_scroll;
        const char* query;
    };
    // An unquoted name is folded to lower case, so C becomes c, while a quoted one keeps its case
    // and spaces. The query is what follows FOR, without the closing semicolon.
    const Case cases[] = {
        {"DECLARE c CURSOR FOR SELECT 1", "c", false, false, "SELECT 1"},
        {"declare \"Big C\" no scroll cursor without hold for\n  select * from t;", "Big C", false,
         true, "select * from t"},
        {"DECLARE c SCROLL CURSOR WITH HOLD FOR VALUES (1)", "c", true, false, "VALUES (1)"},
        {"DECLARE C INSENSITIVE CURSOR FOR SELECT 1", "c", false, false, "SELECT 1"},
        {"DECLARE v NUMBER := 1; BEGIN NULL; END;", nullptr, false, false, ""},
        {"DECLARE CURSOR c IS SELECT 1 FROM dual; BEGIN NULL; END;", nullptr, false, false, ""},
        {"DECLARE\n  n INTEGER;\nBEGIN\n  NULL;\nEND;", nullptr, false, false, ""},
    };
    for (const Case& c : cases) {
        const auto statement = read_cursor_statement(c.text);
        if (c.name == nullptr) {
            EXPECT_FALSE(statement.has_value()) << c.text;
            continue;
        }
        // The first operand asks whether this is a cursor statement, the second whether it could
        // be read. Both must hold before value() is used below.
        ASSERT_TRUE(statement && *statement) << c.text;
        const auto& declare = std::get<DeclareCursorStatement>(statement->value());
        EXPECT_EQ(declare.name, c.name) << c.text;
        EXPECT_EQ(declare.hold, c.hold) << c.text;
        EXPECT_EQ(declare.no_scroll, c.no_scroll) << c.text;
        EXPECT_EQ(declare.query, c.query) << c.text;
    }
    // Without FOR the text is still recognised as a cursor declaration, so the outer optional is
    // set and the error sits inside it.
    const auto missing_for = read_cursor_statement("DECLARE c CURSOR SELECT 1");
    ASSERT_TRUE(missing_for);
    EXPECT_FALSE(*missing_for);
}

TEST(SqlCursors, ReadsEveryFetchDirection) {
    using enum FetchDirection;
    struct Case {
        const char* text;
        FetchDirection direction;
        std::int64_t count;
        bool all;
    };
    // Several spellings reduce to one form: FIRST is absolute 1, LAST is absolute -1, and a
    // negative plain count turns the direction round, so FETCH -5 is backward 5. With ALL the flag
    // decides and count stays 0.
    const Case cases[] = {
        {"FETCH c", Forward, 1, false},
        {"FETCH NEXT FROM c", Forward, 1, false},
        {"FETCH PRIOR IN c", Backward, 1, false},
        {"FETCH FIRST c", Absolute, 1, false},
        {"FETCH LAST FROM c", Absolute, -1, false},
        {"FETCH ABSOLUTE -3 FROM c", Absolute, -3, false},
        {"FETCH RELATIVE 2 c", Relative, 2, false},
        {"FETCH 5 FROM c", Forward, 5, false},
        {"FETCH -5 FROM c", Backward, 5, false},
        {"FETCH ALL FROM c", Forward, 0, true},
        {"fetch forward 10000 from \"c\"", Forward, 10000, false},
        {"FETCH FORWARD ALL FROM c", Forward, 0, true},
        {"FETCH BACKWARD 2 FROM c", Backward, 2, false},
        {"FETCH BACKWARD ALL FROM c;", Backward, 0, true},
    };
    for (const Case& c : cases) {
        const auto statement = read_cursor_statement(c.text);
        ASSERT_TRUE(statement && *statement) << c.text;
        const auto& fetch = std::get<FetchCursorStatement>(statement->value());
        EXPECT_EQ(fetch.name, "c") << c.text;
        EXPECT_EQ(fetch.motion.direction, c.direction) << c.text;
        EXPECT_EQ(fetch.motion.count, c.count) << c.text;
        EXPECT_EQ(fetch.motion.all, c.all) << c.text;
    }
    // FETCH with INTO is left unread, as an ordinary SELECT is, whereas an unknown direction is
    // reported as an error.
    EXPECT_FALSE(read_cursor_statement("FETCH c INTO a, b").has_value());
    EXPECT_FALSE(read_cursor_statement("SELECT 1").has_value());
    const auto wrong = read_cursor_statement("FETCH SIDEWAYS 3 FROM c");
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(*wrong);
}

// Holds an engine with 25000 numbered rows, more than twice the page limit of 10000 checked below,
// so walking the table has to cross page boundaries.
class CursorRows : public ::testing::Test {
  protected:
    void SetUp() override {
        run_all(engine_, {"CREATE TABLE t (id INTEGER PRIMARY KEY, tag TEXT)",
                          "INSERT INTO t SELECT g, 'r' || g FROM generate_series(1, 25000) g"});
    }

    // Text the cursors do not take gives no value. That is recorded as a failure and replaced by
    // an error result, so callers can read its fields without testing an optional.
    QueryResult answer(std::string_view text, bool in_transaction = true) {
        std::optional<QueryResult> result = cursors_.answer(text, in_transaction, run_);
        EXPECT_TRUE(result.has_value()) << text;
        return result ? std::move(*result) : QueryResult::error("not answered");
    }

    // The ids of a FETCH, in the order handed out, after checking its tag.
    std::vector<std::string> ids(std::string_view text) {
        const QueryResult result = answer(text);
        EXPECT_TRUE(result.ok) << text << ": " << result.message;
        EXPECT_EQ(result.message, "FETCH " + std::to_string(result.rows.size())) << text;
        std::vector<std::string> out;
        // Takes the first column, so a cursor read through this helper must select the id first.
        for (const ResultRow& row : result.rows) out.push_back(row.at(0));
        return out;
    }

    Engine engine_;
    SqlCursors cursors_;
    std::size_t largest_page_ = 0;
    // Queries issued by the cursors run through here, which lets the fixture note the largest
    // result they asked for. The lambda holds this and so is valid only as long as the fixture.
    CursorQueryRunner run_ = [this](std::string_view sql) {
        QueryResult result = execute_sql(engine_, sql);
        largest_page_ = std::max(largest_page_, result.rows.size());
        return result;
    };
};

using Ids = std::vector<std::string>;

TEST_F(CursorRows, MovesThroughPagesLikePostgres) {
    ASSERT_TRUE(answer("DECLARE c SCROLL CURSOR FOR SELECT id FROM t ORDER BY id").ok);
    EXPECT_EQ(ids("FETCH 2 FROM c"), (Ids{"1", "2"}));
    EXPECT_EQ(ids("FETCH NEXT FROM c"), (Ids{"3"}));
    // Relative 0 returns the current row again and does not move.
    EXPECT_EQ(ids("FETCH RELATIVE 0 FROM c"), (Ids{"3"}));
    EXPECT_EQ(ids("FETCH PRIOR FROM c"), (Ids{"2"}));
    // Across the boundary of the first page, both ways.
    EXPECT_EQ(ids("FETCH ABSOLUTE 9999 FROM c"), (Ids{"9999"}));
    EXPECT_EQ(ids("FETCH 3 FROM c"), (Ids{"10000", "10001", "10002"}));
    // The cursor stands on 10002, and going backward starts with the row before it.
    EXPECT_EQ(ids("FETCH BACKWARD 4 FROM c"), (Ids{"10001", "10000", "9999", "9998"}));
    EXPECT_EQ(ids("FETCH LAST FROM c"), (Ids{"25000"}));
    EXPECT_EQ(ids("FETCH ABSOLUTE -2 FROM c"), (Ids{"24999"}));
    // Only one row is left after 24999. Asking for five runs off the end, so the cursor stops
    // after the last row: NEXT finds nothing and PRIOR returns 25000.
    EXPECT_EQ(ids("FETCH 5 FROM c"), (Ids{"25000"}));
    EXPECT_EQ(ids("FETCH NEXT FROM c"), (Ids{}));
    EXPECT_EQ(ids("FETCH PRIOR FROM c"), (Ids{"25000"}));
    // A position beyond the result also leaves the cursor just after the last row, not at 30000,
    // so one step back is 25000.
    EXPECT_EQ(ids("FETCH ABSOLUTE 30000 FROM c"), (Ids{}));
    EXPECT_EQ(ids("FETCH RELATIVE -1 FROM c"), (Ids{"25000"}));
    EXPECT_EQ(ids("FETCH FIRST FROM c"), (Ids{"1"}));
    // Going back from row 1 leaves the cursor before the first row, so the MOVE below ends on row
    // 24990 and ten rows remain.
    EXPECT_EQ(ids("FETCH BACKWARD 5 FROM c"), (Ids{}));
    EXPECT_EQ(answer("MOVE FORWARD 24990 FROM c").message, "MOVE 24990");
    EXPECT_EQ(ids("FETCH ALL FROM c").size(), 10u);
    // The previous fetch ended after the last row, so all 25000 rows are passed on the way back.
    EXPECT_EQ(answer("MOVE BACKWARD ALL IN c").message, "MOVE 25000");
    EXPECT_EQ(ids("FETCH FORWARD ALL FROM c").size(), 25000u);
    EXPECT_EQ(answer("CLOSE c").message, "CLOSE CURSOR");
    const QueryResult closed = answer("FETCH c");
    EXPECT_EQ(closed.sqlstate, "34000");
    EXPECT_EQ(closed.message, "cursor \"c\" does not exist");
}

TEST_F(CursorRows, ReadsAPageAtATimeAndHoldsOnlyWithHold) {
    ASSERT_TRUE(answer("DECLARE walk NO SCROLL CURSOR FOR SELECT id, tag FROM t").ok);
    std::size_t seen = 0;
    while (true) {
        const Ids page = ids("FETCH FORWARD 1000 FROM walk");
        if (page.empty()) break;
        // Ids start at 1 without gaps, so the first id must be one more than the rows seen. This
        // catches a row lost or repeated between fetches. After 25 full pages the next is empty
        // and ends the loop.
        EXPECT_EQ(page.front(), std::to_string(seen + 1));
        seen += page.size();
    }
    EXPECT_EQ(seen, 25000u);
    // Shows that the result was not read whole: no query the cursors ran returned more than 10000
    // rows.
    EXPECT_LE(largest_page_, 10000u);
    EXPECT_EQ(answer("FETCH PRIOR FROM walk").sqlstate, "55000");

    ASSERT_TRUE(answer("DECLARE kept CURSOR WITH HOLD FOR SELECT id FROM t WHERE id <= 3").ok);
    EXPECT_EQ(answer("DECLARE kept CURSOR WITH HOLD FOR SELECT 1").sqlstate, "42P03");
    // Ending the transaction drops walk but keeps kept, which was declared WITH HOLD.
    cursors_.end_transaction();
    EXPECT_EQ(answer("FETCH walk").sqlstate, "34000");
    EXPECT_EQ(ids("FETCH ALL FROM kept"), (Ids{"1", "2", "3"}));
    // Outside a transaction block only a cursor WITH HOLD may be declared.
    EXPECT_EQ(answer("DECLARE late CURSOR FOR SELECT 1", false).sqlstate, "25P01");
    EXPECT_EQ(answer("DECLARE bad CURSOR FOR SELECT nope FROM t").ok, false);
    EXPECT_EQ(answer("CLOSE ALL").message, "CLOSE CURSOR");
    // Calls the cursors directly because the helper would count a missing answer as a failure.
    // Closing a name that is not open is left unanswered, unlike FETCH, which answers with an
    // error.
    EXPECT_FALSE(cursors_.answer("CLOSE other", true, run_).has_value());
}

TEST_F(CursorRows, PagesAQueryWithItsOwnLimitAsASubquery) {
    // The query's own LIMIT must survive paging: the cursor ends after ids 25000 to 24997, so one
    // row is left after the first three.
    ASSERT_TRUE(answer("DECLARE c CURSOR FOR SELECT id FROM t ORDER BY id DESC LIMIT 4").ok);
    EXPECT_EQ(ids("FETCH 3 FROM c"), (Ids{"25000", "24999", "24998"}));
    EXPECT_EQ(ids("FETCH ALL FROM c"), (Ids{"24997"}));
    // VALUES, and below it a SELECT without FROM, must page like a table query.
    ASSERT_TRUE(answer("DECLARE v CURSOR FOR VALUES (1), (2)").ok);
    EXPECT_EQ(ids("FETCH ALL FROM v"), (Ids{"1", "2"}));
    ASSERT_TRUE(answer("DECLARE one CURSOR FOR SELECT 7").ok);
    EXPECT_EQ(ids("FETCH ALL FROM one"), (Ids{"7"}));
}

}  // namespace
}  // namespace kivdb::test
