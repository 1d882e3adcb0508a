// SET, RESET and DISCARD: the engine settings they change and the messages they answer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

namespace {

// One row of the table below: a statement, whether it should succeed, and the exact message,
// compared whole, so a change in wording or punctuation fails the row.
struct SettingCase {
    std::string_view statement;
    bool ok;
    std::string_view message;
};

}  // namespace

// Accepted values are echoed in normal form, not as typed: +25 answers 25, YES answers true, 'GC'
// answers 'garbage' and merkle answers 'hash'. A refused row limit is quoted back as written, its
// own quotes included, hence ''100''. 18446744073709551616 is 2^64, one more than an unsigned
// 64-bit integer can hold, and 99 and 100 sit on either side of the lowest threshold accepted. The
// application_name row carries a setting's name inside its value, which must not be taken for that
// setting.
TEST(Settings, AnswersAndMessages) {
    const SettingCase cases[] = {
        {"SET max_result_rows = 0", true, "SET max_result_rows = 0"},
        {"SET max_result_rows = +25", true, "SET max_result_rows = 25"},
        {"SET max_result_rows TO 7", true, "SET max_result_rows = 7"},
        {"SET max_result_rows = -5", false,
         "Invalid value for max_result_rows: '-5' — must be a positive integer (0 = unlimited)"},
        {"SET max_result_rows = '100'", false,
         "Invalid value for max_result_rows: ''100'' — must be a positive integer (0 = unlimited)"},
        {"SET max_result_rows = 18446744073709551616", false,
         "Invalid value for max_result_rows: '18446744073709551616' — must be a positive integer "
         "(0 = unlimited)"},
        {"SET max_query_time_sec = 60", true, "SET max_query_time_sec = 60"},
        {"SET max_query_time_sec = 1.5", false,
         "Invalid value for max_query_time_sec: '1.5' — must be a positive integer (0 = "
         "unlimited)"},
        {"SET kivpound_enabled = YES", true, "SET kivpound_enabled = true"},
        {"SET kivpound_enabled = off", true, "SET kivpound_enabled = false"},
        {"SET kivpound_enabled = 'true'", false,
         "Invalid value for kivpound_enabled — use true/false"},
        {"SET kivpound_mode = 'GC'", true, "SET kivpound_mode = 'garbage'"},
        {"SET kivpound_mode = merkle", true, "SET kivpound_mode = 'hash'"},
        {"SET kivpound_mode = sha1", false,
         "Invalid kivpound_mode — use 'disk', 'garbage', or 'hash'"},
        {"SET kivpound_threshold = 99", false, "kivpound_threshold must be >= 100"},
        {"SET kivpound_threshold = 100", true, "SET kivpound_threshold = 100"},
        {"SET kivpound_threshold = lots", false,
         "Invalid kivpound_threshold — must be a positive integer"},
        {"SET kivpound_table = ''", false, "kivpound_table cannot be empty"},
        {"SET kivpound_table = 'Orders'", true, "SET kivpound_table = 'Orders'"},
        {"SET statement_timeout = 0", true, "SET"},
        {"SET TIME ZONE 'UTC'", true, "SET"},
        {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE", true, "SET"},
        {"RESET ALL", true, "SET"},
        {"DISCARD ALL", true, "DISCARD ALL"},
        {"SET application_name = 'max_result_rows'", true, "SET"},
        {"FROBNICATE x", false, "syntax error at or near \"FROBNICATE\""},
    };
    // All rows share this engine and run in order, so a setting made by one row is still in force
    // for the next; keep that in mind when adding a row that depends on a default.
    Engine engine;
    for (const SettingCase& c : cases) {
        const QueryResult result = execute_sql(engine, c.statement);
        EXPECT_EQ(result.ok, c.ok) << c.statement;
        EXPECT_EQ(result.message, c.message) << c.statement;
        EXPECT_FALSE(result.has_rows);
    }
}

// Reads the engine's fields after each statement, since a correct message alone would not show
// that the value was stored.
TEST(Settings, ChangeTheEngineFields) {
    Engine engine;
    ASSERT_TRUE(execute_sql(engine, "SET max_result_rows = 2").ok);
    EXPECT_EQ(engine.settings.max_result_rows, 2U);
    // A refused value must leave the earlier limit of 2 in place.
    EXPECT_FALSE(execute_sql(engine, "SET max_result_rows = -5").ok);
    EXPECT_EQ(engine.settings.max_result_rows, 2U);

    ASSERT_TRUE(execute_sql(engine, "SET kivpound_mode = 'disk'").ok);
    EXPECT_EQ(engine.settings.kivpound_mode, KivpoundMode::Disk);
    // The quotes delimit the value and are not stored with it, while its capital letter is kept.
    ASSERT_TRUE(execute_sql(engine, "SET kivpound_table = 'Orders'").ok);
    EXPECT_EQ(engine.settings.kivpound_table, "Orders");

    ASSERT_TRUE(execute_sql(engine, "SET SERVEROUTPUT ON SIZE 100000").ok);
    EXPECT_TRUE(engine.settings.serveroutput);
    // The flag is true at this point, so the check that follows shows RESET really changing it.
    ASSERT_TRUE(execute_sql(engine, "RESET SERVEROUTPUT").ok);
    EXPECT_FALSE(engine.settings.serveroutput);

    // A quoted name keeps its case, a bare one is lower-cased, as PostgreSQL reads them.
    ASSERT_TRUE(execute_sql(engine, "SET SCHEMA \"Sales\"").ok);
    EXPECT_EQ(engine.current_schema, "Sales");
    ASSERT_TRUE(execute_sql(engine, "SET SCHEMA Sales").ok);
    EXPECT_EQ(engine.current_schema, "sales");
    ASSERT_TRUE(execute_sql(engine, "SET search_path TO \"my schema\", public").ok);
    EXPECT_EQ(engine.current_schema, "my schema");

    // The path keeps $user as an entry, but the current schema passes over it and becomes public,
    // the next entry, lower-cased because it is bare.
    ASSERT_TRUE(execute_sql(engine, "SET search_path = '$user', Public").ok);
    EXPECT_EQ(engine.search_path, (std::vector<std::string>{"$user", "public"}));
    EXPECT_EQ(engine.current_schema, "public");
    // Moves the current schema off public, so the refused statement below has a distinct value to
    // preserve.
    ASSERT_TRUE(execute_sql(engine, "SET search_path TO app, public").ok);
    EXPECT_EQ(engine.current_schema, "app");
    // A list of nothing but commas is a syntax error and leaves the path as it was.
    EXPECT_FALSE(execute_sql(engine, "SET search_path = , ,").ok);
    EXPECT_EQ(engine.current_schema, "app");
}

TEST(Settings, UnknownSettingIsAcceptedWithAnote) {
    Engine engine;
    // The capture has to begin before the first statement runs; GetCapturedStderr ends it and
    // returns what was written in between.
    testing::internal::CaptureStderr();
    const QueryResult set = execute_sql(engine, "SET foo = 1");
    const QueryResult reset = execute_sql(engine, "RESET foo");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(set.message, "SET");
    EXPECT_EQ(reset.message, "SET");
    // Comparing the whole captured text also shows that RESET of the unknown name writes no note
    // of its own.
    EXPECT_EQ(err, "[SET] Unrecognized: SET foo = 1 — accepted for compatibility\n");
}

}  // namespace kivdb::test
