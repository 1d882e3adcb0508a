// The SQL dump: literals and names that read back, and a dump that rebuilds the same tables.
#include "backup/sql_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/numeric_nan.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Checks the SQL dump at three levels: single literals and names, the exact statements for a small
// schema, and a full replay into a second engine. The statements run through execute_sql, so the
// last test holds the dump to what this engine's own parser accepts. Schema statements have to be
// replayed before the inserts, which need their tables. Failures carry the SQL text, since one
// helper runs many statements.
void exec(Engine& engine, const std::string& sql) {
    const QueryResult result = execute_sql(engine, sql);
    ASSERT_TRUE(result.ok) << sql << ": " << result.message;
}

std::vector<ResultRow> rows(Engine& engine, const std::string& sql) {
    QueryResult result = execute_sql(engine, sql);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(result.ok) << sql << ": " << result.message;
    return result.rows;
}

// The value's type decides the form. Numbers print bare and without an exponent, so 1e-7 becomes
// 0.0000001, while NaN and the infinities are quoted. The numeric -50 at scale 2 must give -0.50:
// its whole part is zero and cannot carry the sign. In text a quote is doubled, but backslashes
// and newlines stay as they are.
TEST(SqlDump, LiteralsByTheValuesOwnType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Value value;
        const char* literal;
    } cases[] = {
        {Value::null(), "NULL"},
        {Value::typed_int(5, ValueType::Integer), "5"},
        {Value::bigint(-9'000'000'000), "-9000000000"},
        {Value::boolean(true), "TRUE"},
        {Value::boolean(false), "FALSE"},
        {Value::numeric_scaled(-50, 2), "-0.50"},
        {Value::numeric_scaled(-150, 2), "-1.50"},
        {Value::numeric_scaled(12345, 2), "123.45"},
        {Value::numeric_scaled(700, 2), "7.00"},
        {numeric_nan(), "'NaN'"},
        {Value::float_value(3.0, ValueType::Real), "3"},
        {Value::float_value(1e-7), "0.0000001"},
        {Value::float_value(0.1), "0.1"},
        {Value::float_value(nan), "'NaN'"},
        {Value::float_value(inf), "'Infinity'"},
        {Value::float_value(-inf, ValueType::Real), "'-Infinity'"},
        {Value::typed_int(0, ValueType::Date), "'2000-01-01'"},
        {Value::text_value("it's"), "'it''s'"},
        {Value::text_value(""), "''"},
        {Value::text_value("a\\b\nc"), "'a\\b\nc'"},
        {Value::typed_text("{\"k\": 1}", ValueType::Json), "'{\"k\": 1}'"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_literal(c.value), c.literal) << c.literal;
}

// A name stays bare when it is lower case, starts with a letter and is no keyword, as orders and
// t_1 are. The others each break one condition, and a quote inside a name is doubled.
TEST(SqlDump, NamesThatWouldNotReadBackBareAreQuoted) {
    const struct {
        const char* name;
        const char* dumped;
    } cases[] = {
        {"orders", "orders"},   {"t_1", "t_1"},     {"select", "\"select\""},
        {"Mixed", "\"Mixed\""}, {"a b", "\"a b\""}, {"q\"x", "\"q\"\"x\""},
        {"1st", "\"1st\""},     {"ünï", "\"ünï\""},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_name(c.name), c.dumped) << c.name;
}

TEST(SqlDump, SchemaAndRowStatements) {
    Engine engine;
    exec(engine, "CREATE TABLE gone (a INTEGER)");
    // Several types are dumped in another spelling than written here: VARCHAR gains the length 255
    // and CHAR becomes BPCHAR.
    exec(engine,
         "CREATE TABLE t (id INTEGER PRIMARY KEY, code VARCHAR UNIQUE, flag CHAR, "
         "n NUMERIC NOT NULL, \"select\" TEXT, price NUMERIC(10, 4))");
    exec(engine, "CREATE TABLE emptied (a INTEGER)");
    exec(engine, "INSERT INTO emptied VALUES (1)");
    // Emptied again by the delete, so this table must appear in the schema but yield no insert.
    exec(engine, "DELETE FROM emptied");
    // The price 1.5 is dumped as 1.5000 because its column declares scale 4; n declares none and
    // keeps 2.5.
    exec(engine, "INSERT INTO t VALUES (1, 'a', 'y', 2.5, NULL, 1.5)");
    // Dropped after the other tables exist, so the dump has to pass over it in both lists.
    exec(engine, "DROP TABLE gone");
    EXPECT_EQ(dump_schema_as_ddl(engine),
              (std::vector<std::string>{
                  "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, code VARCHAR(255) "
                  "UNIQUE, flag BPCHAR, n NUMERIC NOT NULL, \"select\" TEXT, price "
                  "NUMERIC(10,4))",
                  "CREATE TABLE IF NOT EXISTS emptied (a INTEGER)"}));
    EXPECT_EQ(dump_rows_as_inserts(engine),
              std::vector<std::string>{"INSERT INTO t (id, code, flag, n, \"select\", price) "
                                       "VALUES (1, 'a', 'y', 2.5, NULL, 1.5000)"});
}

TEST(SqlDump, ReloadsIntoAFreshEngine) {
    Engine source;
    exec(source,
         "CREATE TABLE v (id SERIAL PRIMARY KEY, t TEXT, n NUMERIC, r REAL, d DOUBLE PRECISION, "
         "dt DATE, ts TIMESTAMP, b BOOLEAN, j JSON, u UUID, by BYTEA, vc VARCHAR(20) NOT NULL, "
         "\"select\" INTEGER, p NUMERIC(12, 3))");
    // The id is left out, so the source assigns it. The text mixes a quote, a backslash, a newline
    // and non-ASCII letters, the characters a literal is most likely to lose.
    exec(source,
         "INSERT INTO v (t, n, r, d, dt, ts, b, j, u, by, vc, \"select\", p) VALUES ('it''s \\ a\n"
         "line ünï', -0.05, 0.1, 1e-7, '2024-02-29', '2024-01-01 12:34:56', true, "
         "'{\"a\": [1, null]}', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\\x00ff', 'v', 3, "
         "-12345678.9)");
    // A null text next to an empty vc, and the word NULL as text in the next row, must remain
    // three different things after the reload.
    exec(source, "INSERT INTO v (t, r, d, vc) VALUES (NULL, 'NaN', '-Infinity', '')");
    exec(source, "INSERT INTO v (t, r, d, vc) VALUES ('NULL', 'Infinity', 2.0, 'x')");
    // Capitals in the table and column names survive only if the dump quotes them.
    exec(source, "CREATE TABLE \"OrderLines\" (\"Qty\" SMALLINT UNIQUE, note CHAR(3))");
    exec(source, "INSERT INTO \"OrderLines\" VALUES (-2, 'abc')");
    Engine copy;
    for (const auto& sql : dump_schema_as_ddl(source)) exec(copy, sql);
    for (const auto& sql : dump_rows_as_inserts(source)) exec(copy, sql);
    for (const char* query : {"SELECT * FROM v ORDER BY id", "SELECT * FROM \"OrderLines\""}) {
        EXPECT_EQ(rows(copy, query), rows(source, query)) << query;
    }
    // Fatal, because the loop below indexes both stores by the same position; tables must
    // therefore also come back in the same order.
    ASSERT_EQ(copy.store().tables.size(), source.store().tables.size());
    for (std::size_t t = 0; t < source.store().tables.size(); ++t) {
        const auto& want = source.store().tables[t];
        const auto& got = copy.store().tables[t];
        EXPECT_EQ(got.name, want.name);
        ASSERT_EQ(got.columns.size(), want.columns.size());
        // Equal query results would not reveal a lost constraint or NUMERIC modifier, so the
        // definitions are compared as well.
        for (std::size_t c = 0; c < want.columns.size(); ++c) {
            EXPECT_EQ(got.columns[c].name, want.columns[c].name);
            EXPECT_EQ(got.columns[c].value_type, want.columns[c].value_type)
                << want.columns[c].name;
            EXPECT_EQ(got.columns[c].constraint_kind, want.columns[c].constraint_kind);
            EXPECT_EQ(got.columns[c].nullable, want.columns[c].nullable) << want.columns[c].name;
            EXPECT_EQ(got.columns[c].numeric_modifier, want.columns[c].numeric_modifier)
                << want.columns[c].name;
        }
    }
}

}  // namespace
}  // namespace kivdb::test
