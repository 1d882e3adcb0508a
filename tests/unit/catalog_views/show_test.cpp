// SHOW: the column each parameter answers under, the tags of the lists, and the row cap's
// real totals and chain once the cap has flushed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Checks what SHOW answers through execute_sql: the name of the first column, the tag in the
// message, and the figures SHOW KIVPOUND gives after rows were flushed. The flush figures are
// compared with those of VERIFY KIVPOUND CHAIN and with fixed numbers.
TEST(Show, AnswersUnderTheParameterColumnWithItsTag) {
    struct Case {
        const char* sql;
        const char* column;
        const char* tag;
    };
    const Case cases[] = {
        {"SHOW DEFAULT_TRANSACTION_ISOLATION", "default_transaction_isolation", "SHOW"},
        {"SHOW transaction_isolation", "transaction_isolation", "SHOW"},
        {"SHOW TRANSACTION ISOLATION LEVEL", "transaction_isolation", "SHOW"},
        {"SHOW DATABASES", "database_name", "SHOW 1"},
        {"SHOW TABLES", "table_name", "SHOW 0"},
        {"SHOW KIVPOUND", "parameter", "SHOW KIVPOUND"},
    };
    // The engine is fresh, which is why the tags count one database and no tables.
    Engine engine;
    for (const Case& c : cases) {
        const QueryResult result = execute_sql(engine, c.sql);
        ASSERT_TRUE(result.ok) << c.sql << ": " << result.message;
        ASSERT_FALSE(result.columns.empty()) << c.sql;
        EXPECT_EQ(result.columns[0].name, c.column) << c.sql;
        EXPECT_EQ(result.message, c.tag) << c.sql;
    }
}

// Finds a parameter by its name in the first column. A missing one gives a text that no expected
// figure equals, so the comparison fails readably.
std::string kivpound_value(Engine& engine, std::string_view parameter) {
    for (const ResultRow& row : execute_sql(engine, "SHOW KIVPOUND").rows) {
        if (row[0] == parameter) return row[1];
    }
    return "(missing)";
}

// 150 rows under a cap of 100 flush twice, 50 rows each; the head is the one VERIFY reports.
TEST(Show, KivpoundReportsTheFlushesAndTheChain) {
    Engine engine;
    for (const char* sql : {"SET kivpound_enabled = true", "SET kivpound_threshold = 100",
                            "CREATE TABLE history (id INTEGER)"}) {
        ASSERT_TRUE(execute_sql(engine, sql).ok) << sql;
    }
    // The 100th insert reaches the cap and 50 rows leave; the 150th brings the remaining 50 back
    // to 100 and causes the second flush.
    for (int i = 1; i <= 150; ++i) {
        ASSERT_TRUE(
            execute_sql(engine, "INSERT INTO history VALUES (" + std::to_string(i) + ")").ok);
    }
    const QueryResult verified = execute_sql(engine, "VERIFY KIVPOUND CHAIN");
    ASSERT_TRUE(verified.ok) << verified.message;
    ASSERT_EQ(verified.rows.size(), 1u);
    // In the VERIFY row, column 1 is the chain length, 2 the rows flushed and 3 the head.
    EXPECT_EQ(kivpound_value(engine, "total_flushed"), verified.rows[0][2]);
    EXPECT_EQ(kivpound_value(engine, "flush_count"), "2");
    EXPECT_EQ(kivpound_value(engine, "chain_length"), verified.rows[0][1]);
    EXPECT_EQ(kivpound_value(engine, "chain_head"), verified.rows[0][3]);
    // Fixed numbers, so the two statements cannot pass by agreeing on a wrong count.
    EXPECT_EQ(verified.rows[0][1], "2");
    EXPECT_EQ(verified.rows[0][2], "100");
}

}  // namespace
}  // namespace kivdb::test
