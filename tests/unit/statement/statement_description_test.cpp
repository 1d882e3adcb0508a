// Failure codes and statement descriptions read against a real engine's schema.
#include "statement/statement_description.h"

#include <gtest/gtest.h>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

namespace {

// Runs statements on small schemas to check the code each kind of failure carries, and what
// describe_statement says of a statement's parameters and result columns. Each test builds its own
// engine and creates its tables through this helper, which reports the failing SQL with its
// message. The descriptions are asked for with placeholders still unfilled, so the expected types
// come from the schema, from casts and operators around a placeholder, or from a type the client
// declared.
void run(Engine& engine, std::string_view sql) {
    const QueryResult result = execute_sql(engine, sql);
    ASSERT_TRUE(result.ok) << sql << ": " << result.message;
}

}  // namespace

TEST(Sqlstate, EachFailureClassHasPostgresCode) {
    Engine engine;
    run(engine, "CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    run(engine,
        "CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER REFERENCES parent(id), "
        "n INTEGER NOT NULL, c INTEGER CHECK (c > 0))");
    run(engine, "INSERT INTO parent VALUES (1)");
    // With these two rows in place, each bad insert below breaks a single constraint. (3, 9, 1, 1)
    // has a free id, a non-null n and a positive c, so only the missing parent 9 can refuse it.
    run(engine, "INSERT INTO child VALUES (1, 1, 1, 1)");
    const struct {
        std::string_view sql;
        std::string_view code;
    } cases[] = {
        {"INSERT INTO child VALUES (1, 1, 1, 1)", "23505"},
        {"INSERT INTO child VALUES (2, 1, NULL, 1)", "23502"},
        {"INSERT INTO child VALUES (3, 9, 1, 1)", "23503"},
        {"INSERT INTO child VALUES (4, 1, 1, -1)", "23514"},
        {"SELECT * FROM missing", "42P01"},
        {"SELECT nope FROM parent", "42703"},
        {"SELECT no_such_function(1)", "42883"},
        {"CREATE TABLE parent (id INTEGER)", "42P07"},
        {"SELECT 1 / 0", "22012"},
        {"SELECT 9223372036854775807 + 1", "22003"},
        {"SELEC 1", "42601"},
    };
    for (const auto& c : cases) {
        const QueryResult result = execute_sql(engine, c.sql);
        EXPECT_FALSE(result.ok) << c.sql;
        EXPECT_EQ(result.sqlstate, c.code) << c.sql << ": " << result.message;
    }
}

TEST(StatementDescription, ParameterAndColumnTypesFromTheSchema) {
    Engine engine;
    run(engine, "CREATE TABLE t (id INTEGER PRIMARY KEY, born DATE, photo BYTEA, name TEXT)");
    using V = ValueType;
    // An empty optional means the parameter's type is left open, yet the column it feeds is still
    // described: a bare $3 is expected as Text. In the join, USING gives id once, followed by the
    // other three columns of each side, hence seven columns.
    const struct {
        std::string_view sql;
        std::size_t count;
        std::vector<std::optional<V>> parameters;
        std::vector<V> columns;
    } cases[] = {
        {"SELECT * FROM t WHERE id = $1",
         1,
         {V::Integer},
         {V::Integer, V::Date, V::Bytea, V::Text}},
        {"SELECT name, born + 1, count(*) FROM t WHERE $1 < born GROUP BY name, born",
         1,
         {V::Date},
         {V::Text, V::Date, V::BigInt}},
        {"SELECT $1::bigint * 2, $2 || 'x', $3 FROM t LIMIT $4",
         4,
         {V::BigInt, std::nullopt, std::nullopt, V::BigInt},
         {V::BigInt, V::Text, V::Text}},
        {"INSERT INTO t (photo, id) VALUES ($1, $2) RETURNING id, upper(name)",
         2,
         {V::Bytea, V::Integer},
         {V::Integer, V::Text}},
        {"UPDATE t SET name = $1 WHERE id = $2", 2, {V::Text, V::Integer}, {}},
        {"SELECT * FROM t a RIGHT JOIN t b USING (id) WHERE a.born > $1",
         1,
         {V::Date},
         {V::Integer, V::Date, V::Bytea, V::Text, V::Date, V::Bytea, V::Text}},
    };
    for (const auto& c : cases) {
        const StatementDescription d = describe_statement(engine, c.sql, c.count);
        EXPECT_EQ(d.parameters, c.parameters) << c.sql;
        std::vector<V> columns;
        // A statement without a column list, such as the UPDATE, is compared as an empty one. The
        // temporary vector made by value_or lives until the loop ends.
        for (const ResultColumn& column : d.columns.value_or(std::vector<ResultColumn>{})) {
            columns.push_back(column.value_type);
        }
        EXPECT_EQ(columns, c.columns) << c.sql;
    }
}

// A parameter meeting a catalog column is sent as that column's type: name 19, oid 26,
// "char" 18; one meeting a user column or LIKE keeps its value type's OID (0 here).
TEST(StatementDescription, ParametersTakeCatalogColumnOids) {
    Engine engine;
    run(engine, "CREATE TABLE t (id INTEGER, name TEXT)");
    const struct {
        std::string_view sql;
        std::vector<std::int32_t> oids;
    } cases[] = {
        {"SELECT relname FROM pg_class WHERE relname = $1 AND relkind = $2", {19, 18}},
        {"SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
         "WHERE n.nspname IN ($1, $2) AND c.oid = $3",
         {19, 19, 26}},
        {"SELECT 1 FROM pg_class WHERE relname LIKE $1", {0}},
        {"SELECT id FROM t WHERE name = $1 AND id = $2", {0, 0}},
    };
    for (const auto& c : cases) {
        // The expected list also gives the parameter count, so it needs one entry for each
        // placeholder, with 0 where no catalog column sets the type.
        const StatementDescription d = describe_statement(engine, c.sql, c.oids.size());
        EXPECT_EQ(d.parameter_oids, c.oids) << c.sql;
    }
}

// A type the client declared stands and types what the parameter reaches; an array subscript
// is an integer and reads an element of the array's element type.
TEST(StatementDescription, DeclaredTypesAndSubscripts) {
    Engine engine;
    run(engine, "CREATE TABLE s (a SMALLINT, ia INTEGER[])");
    using Types = std::vector<std::optional<ValueType>>;
    const std::vector<std::int32_t> int4 = {23};
    // Declaring $1 as int4 makes the sum an integer (23) although column a is SMALLINT. The same
    // text without a declaration, further down, takes SmallInt from a instead.
    const StatementDescription declared =
        describe_statement(engine, "SELECT a + $1 FROM s", 1, int4);
    EXPECT_EQ(declared.parameters, Types{ValueType::Integer});
    // The list of columns is optional, so the test has to stop here if it is absent, before
    // front() is reached through it.
    ASSERT_TRUE(declared.columns);
    EXPECT_EQ(declared.columns->front().oid, 23);
    const StatementDescription inferred = describe_statement(engine, "SELECT a + $1 FROM s", 1);
    EXPECT_EQ(inferred.parameters, Types{ValueType::SmallInt});
    // Two subscripts on ia read one element, which has the element type's OID, 23. The slice
    // ia[1:2] is still an array and so has a different OID, 1007.
    const StatementDescription element =
        describe_statement(engine, "SELECT ia[$1][1], ia[1:2] FROM s", 1);
    EXPECT_EQ(element.parameters, Types{ValueType::Integer});
    ASSERT_TRUE(element.columns);
    EXPECT_EQ(element.columns->at(0).oid, 23);
    EXPECT_EQ(element.columns->at(1).oid, 1007);
}

}  // namespace kivdb::test
