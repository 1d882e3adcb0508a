// Pinning clock and random calls of logged row statements to the values they give.
#include "statement/volatile_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/text_util.h"
#include "expr/table_expr_cache.h"

namespace kivdb::test {
namespace {

// The statement's text after pinning: the text itself when there is nothing to pin.
std::string pinned_text(const std::string& text) {
    const StatementViews views(text);
    TableExprCache compiled;
    return pin_volatile_values(views.statement(), compiled).value_or(text);
}

struct PinCase {
    const char* text;
    bool changed;           // whether any call is replaced
    const char* left_over;  // an upper-case call that must still be there, or ""
};

TEST(VolatileValues, PinsOnlyCallsThatReplayDifferently) {
    const PinCase cases[] = {
        {"INSERT INTO t VALUES (1, now(), random())", true, ""},
        {"UPDATE t SET at = CURRENT_TIMESTAMP, d = current_date WHERE id = 1", true, ""},
        {"DELETE FROM t WHERE at < now ( )", true, ""},
        {"INSERT INTO t VALUES (date_trunc('day', now()))", true, ""},
        // One call serves many rows: each row keeps its own random value.
        {"UPDATE t SET r = random()", false, "RANDOM()"},
        {"INSERT INTO t SELECT random() FROM s", false, "RANDOM()"},
        {"UPDATE t SET r = random(), at = now()", true, "RANDOM()"},
        {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET at = now()", true, ""},
        {"WITH s AS (SELECT 1 AS id) INSERT INTO t SELECT id, now() FROM s", true, ""},
        {"WITH s AS (SELECT now() AS at) SELECT at FROM s", false, "NOW()"},
        // Not calls of the clock or of random.
        {"INSERT INTO t VALUES (1, 'now()')", false, ""},
        {"INSERT INTO t VALUES (knownow(), unknown(), s.now())", false, ""},
        {"INSERT INTO t (\"now\") VALUES (1)", false, ""},
        {"SELECT now(), random()", false, "NOW()"},
        {"CREATE TABLE t (at TIMESTAMP DEFAULT now())", false, "NOW()"},
    };
    for (const PinCase& c : cases) {
        const std::string pinned = pinned_text(c.text);
        EXPECT_EQ(pinned != c.text, c.changed) << c.text << " -> " << pinned;
        if (*c.left_over != '\0') {
            EXPECT_NE(to_upper_ascii(pinned).find(c.left_over), std::string::npos) << pinned;
        }
    }
}

TEST(VolatileValues, LiteralsTakeThePlaceOfTheCalls) {
    const std::string pinned =
        pinned_text("INSERT INTO t VALUES (now(), now(), random(), random())");
    // INSERT INTO t VALUES (TIMESTAMPTZ '<stamp>', TIMESTAMPTZ '<stamp>', <number>, <number>)
    const std::string head = "INSERT INTO t VALUES (TIMESTAMPTZ '";
    ASSERT_EQ(pinned.rfind(head, 0), 0u) << pinned;
    const std::size_t first_end = pinned.find('\'', head.size());
    ASSERT_NE(first_end, std::string::npos) << pinned;
    const std::string first = pinned.substr(head.size(), first_end - head.size());
    const std::string second = "', TIMESTAMPTZ '" + first + "'";
    EXPECT_EQ(pinned.compare(first_end, second.size(), second), 0)
        << "the clock is read once per statement: " << pinned;
    EXPECT_EQ(to_upper_ascii(pinned).find("RANDOM"), std::string::npos) << pinned;
    EXPECT_EQ(pinned.back(), ')');
}

// Each value is written in the call's own type, as PostgreSQL types the call, so that the text
// means what the call did wherever it stands (beside an interval, in pg_typeof, in a cast).
TEST(VolatileValues, EachCallIsPinnedInItsType) {
    struct TypedCase {
        const char* call;
        const char* before;  // what stands before the quoted value
        const char* after;   // and after it
    };
    const TypedCase cases[] = {
        {"now()", "TIMESTAMPTZ '", "'"},
        {"CURRENT_TIMESTAMP", "TIMESTAMPTZ '", "'"},
        {"transaction_timestamp()", "TIMESTAMPTZ '", "'"},
        {"statement_timestamp()", "TIMESTAMPTZ '", "'"},
        {"clock_timestamp()", "TIMESTAMPTZ '", "'"},
        {"localtimestamp", "TIMESTAMP '", "'"},
        {"localtime", "TIME '", "'"},
        {"current_date", "DATE '", "'"},
        {"current_time", "'", "'::TIMETZ"},
        {"gen_random_uuid()", "'", "'::UUID"},
    };
    for (const TypedCase& c : cases) {
        const std::string pinned =
            pinned_text(std::string("INSERT INTO t VALUES (") + c.call + " + x)");
        EXPECT_TRUE(pinned.starts_with(std::string("INSERT INTO t VALUES (") + c.before)) << pinned;
        EXPECT_TRUE(pinned.ends_with(std::string(c.after) + " + x)")) << pinned;
        EXPECT_EQ(std::count(pinned.begin(), pinned.end(), '\''), 2) << pinned;
    }
}

// A RETURNING item that is a call alone keeps the column name PostgreSQL gives it.
TEST(VolatileValues, ReturnedCallsKeepTheirColumnNames) {
    const std::string pinned = pinned_text(
        "INSERT INTO t VALUES (now()) RETURNING now(), id, CURRENT_DATE AS d, f(a, localtime, b), "
        "localtime");
    EXPECT_EQ(pinned.find("AS \"now\""), pinned.rfind("AS \"now\"")) << pinned;
    EXPECT_NE(pinned.find("' AS \"now\", id, DATE '"), std::string::npos) << pinned;
    EXPECT_EQ(pinned.find("AS \"current_date\""), std::string::npos) << pinned;
    EXPECT_NE(pinned.find("f(a, TIME '"), std::string::npos) << pinned;
    EXPECT_EQ(pinned.find("AS \"localtime\""), pinned.rfind("AS \"localtime\"")) << pinned;
    EXPECT_TRUE(pinned.ends_with("' AS \"localtime\"")) << pinned;
}

}  // namespace
}  // namespace kivdb::test
