// pg_dump text into a plan: the statements, tables, counters and what is passed over.
#include "migration/pg_dump_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump_fixtures.h"
#include "migration/migration.h"

namespace kivdb::test {
namespace {

// Runs short pg_dump texts through parse_migration and compares the resulting plan with expected
// text, so a change in wording, order or counting fails a test. An Expected row gives one action's
// kind, table and SQL. The typical dump matches a list of them by position, while the
// single-statement cases use a null kind to say that no action may come out. The remaining tests
// look at tables without columns, empty input and a dump whose plan would far outgrow it. The
// planned SQL is only read here, not executed.
struct Expected {
    const char* kind;
    const char* table;
    const char* sql;
};

// The size is asserted first so that the loop can index both lists. A failed ASSERT leaves only
// this helper and the calling test goes on, so callers must guard their own indexing. The streamed
// i tells which action differs.
void expect_actions(const MigrationPlan& plan, const std::vector<Expected>& expected) {
    ASSERT_EQ(plan.statements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.statements[i].kind, expected[i].kind) << i;
        EXPECT_EQ(plan.statements[i].table, expected[i].table) << i;
        EXPECT_EQ(plan.statements[i].sql, expected[i].sql) << i;
    }
}

TEST(PgDumpTranslation, TypicalDump) {
    const MigrationPlan plan = parse_migration(kMigrationFromPostgres, kPgDumpFixture);
    const char* users_insert = "INSERT INTO users (id, name, created, score, zip, active) VALUES ";
    // The zip value stays quoted because its column is TEXT; as a number, 00501 would lose its
    // zeros. The quote in the name is doubled for SQL.
    const std::string row1 =
        std::string(users_insert) + "(1, 'O''Brien', '2024-01-15 10:00:00', 1.5, '00501', TRUE)";
    // The column's type decides the spelling, not the look of the value: 't' stays a text in zip,
    // while active becomes FALSE. The \t here is a real tab character.
    const std::string row2 =
        std::string(users_insert) + "(2, 'tab\there', '2024-02-01 00:00:00', NULL, 't', FALSE)";
    // The C++ escape stands for one backslash, which the SQL literal carries as it is, not
    // doubled.
    const std::string row3 =
        std::string(users_insert) + "(3, 'back\\slash', '2024-03-01 12:30:00', -2.25, NULL, TRUE)";
    // Order is part of the check: tables come before their rows, and the unique and foreign keys
    // after them. The sequence is set to 3, the highest user id inserted. Schema prefixes go from
    // the names of created tables, but stay inside the view's body and the index statement.
    expect_actions(
        plan,
        {
            {"create_table", "users",
             "CREATE TABLE IF NOT EXISTS users (id SERIAL, name TEXT, created TIMESTAMP NOT NULL, "
             "score DOUBLE PRECISION, zip TEXT, active BOOLEAN NOT NULL, PRIMARY KEY (id))"},
            {"create_sequence", "users_id_seq", "CREATE SEQUENCE users_id_seq"},
            {"create_table", "orders",
             "CREATE TABLE IF NOT EXISTS orders (id SERIAL, user_id INTEGER NOT NULL, total "
             "NUMERIC)"},
            {"create_view", "",
             "CREATE VIEW big_orders AS\n SELECT orders.id,\n    orders.total\n   FROM "
             "public.orders\n  WHERE (orders.total > (100)::numeric);"},
            {"insert", "users", row1.c_str()},
            {"insert", "users", row2.c_str()},
            {"insert", "users", row3.c_str()},
            {"insert", "orders", "INSERT INTO orders (id, user_id, total) VALUES (10, 1, 150.00)"},
            {"insert", "orders", "INSERT INTO orders (id, user_id, total) VALUES (11, 2, 20.50)"},
            {"set_val", "users_id_seq", "SELECT SETVAL('users_id_seq', 3)"},
            {"alter_table", "users",
             "ALTER TABLE users ADD CONSTRAINT mig_uq_users UNIQUE (name);"},
            {"create_index", "",
             "CREATE INDEX orders_user_idx ON public.orders USING btree (user_id);"},
            {"alter_table", "orders",
             "ALTER TABLE orders ADD CONSTRAINT mig_fk_orders_user_id FOREIGN KEY (user_id) "
             "REFERENCES users(id) ON DELETE CASCADE;"},
        });
    // SET x4, set_config, the function in four pieces, ALTER FUNCTION, OWNER TO, ALTER SEQUENCE
    // and GRANT; the SET DEFAULT and the primary key went into the users table.
    EXPECT_EQ(plan.ignored, 12u);
    // Three rows for users and two for orders.
    EXPECT_EQ(plan.data_rows, 5u);
    // Only the two tables are listed; the sequence and the view appear as statements alone. The
    // assertion also guards the indexing below.
    ASSERT_EQ(plan.tables.size(), 2u);
    EXPECT_EQ(plan.tables[0].name, "users");
    // Pairs of name and translated type, without constraints: created is TIMESTAMP here, though
    // its CREATE TABLE text says TIMESTAMP NOT NULL.
    EXPECT_EQ(plan.tables[0].columns,
              (std::vector<std::pair<std::string, std::string>>{{"id", "SERIAL"},
                                                                {"name", "TEXT"},
                                                                {"created", "TIMESTAMP"},
                                                                {"score", "DOUBLE PRECISION"},
                                                                {"zip", "TEXT"},
                                                                {"active", "BOOLEAN"}}));
    EXPECT_TRUE(plan.warnings.empty());
}

// Each case is parsed into its own plan, which must hold one action or none. Where a dump has
// several statements, as with the serial default and the primary key, they must fold into the one
// CREATE TABLE.
TEST(PgDumpTranslation, SingleStatements) {
    const struct {
        // Names lose their schema and are lowercased, then quoted only where the SQL needs it:
        // "Users" becomes users, but "Mixed Case" becomes "mixed case" in quotes. Types without a
        // counterpart in the expected output fall back to TEXT, as text[] and time do.
        const char* dump;
        Expected action;  // kind nullptr: no action
        // Counts statements passed over. A setval with a subquery or without its closing
        // parenthesis adds one, while a COPY without a column list, for a table the dump has not
        // created, yields no action and still adds nothing.
        std::uint64_t ignored;
    } cases[] = {
        {"CREATE TABLE t AS SELECT 1;", {nullptr, "", ""}, 1},
        {"SELECT pg_catalog.setval('public.s', 42, true);",
         {"set_val", "s", "SELECT SETVAL('s', 42)"},
         0},
        {"SELECT setval('s');", {"set_val", "s", "SELECT SETVAL('s', 1)"}, 0},
        {"SELECT setval('s', (SELECT max(id) FROM t));", {nullptr, "", ""}, 1},
        {"SELECT setval('s', 1", {nullptr, "", ""}, 1},
        {"CREATE SEQUENCE public.s\n    START WITH 100\n    CACHE 1;",
         {"create_sequence", "s", "CREATE SEQUENCE s START WITH 100"},
         0},
        {"CREATE TABLE IF NOT EXISTS t (\n    check_date date,\n    \"Order\" int4\n);",
         {"create_table", "t", "CREATE TABLE IF NOT EXISTS t (\"order\" INTEGER)"},
         0},
        {"CREATE TABLE public.\"Robert');--\" (x int);",
         {"create_table", "robert');--", "CREATE TABLE IF NOT EXISTS \"robert');--\" (x INTEGER)"},
         0},
        {"CREATE TABLE t (a timestamp with time zone NOT NULL, b serial, c text[] NOT NULL,\n"
         "  d timestamp(3) without time zone NOT NULL, e time without time zone NOT NULL);",
         {"create_table", "t",
          "CREATE TABLE IF NOT EXISTS t (a TIMESTAMPTZ NOT NULL, b SERIAL, c TEXT NOT NULL, d "
          "TIMESTAMP NOT NULL, e TEXT NOT NULL)"},
         0},
        // Later statements of the dump refine the table: its serial default and its keys.
        {"CREATE TABLE public.t (\n    id integer NOT NULL,\n    v text\n);\n"
         "ALTER TABLE ONLY public.t ALTER COLUMN id SET DEFAULT "
         "nextval('public.t_id_seq'::regclass);\n"
         "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id, v);",
         {"create_table", "t", "CREATE TABLE IF NOT EXISTS t (id SERIAL, v TEXT, PRIMARY KEY (id, v))"},
         0},
        {"CREATE TABLE t (a int PRIMARY KEY, b int, CONSTRAINT k PRIMARY KEY (b));",
         {"create_table", "t", "CREATE TABLE IF NOT EXISTS t (a INTEGER PRIMARY KEY, b INTEGER, "
          "PRIMARY KEY (b))"},
         0},
        {"ALTER TABLE ONLY public.missing ADD CONSTRAINT m_pkey PRIMARY KEY (id);",
         {nullptr, "", ""},
         1},
        {"CREATE TABLE public.\"Mixed Case\" (\n    \"a b\" integer NOT NULL\n);",
         {"create_table", "mixed case",
          "CREATE TABLE IF NOT EXISTS \"mixed case\" (\"a b\" INTEGER NOT NULL)"},
         0},
        {"COPY public.\"Mixed Case\" (\"a b\") FROM stdin;\n5\n\\.",
         {"insert", "mixed case", "INSERT INTO \"mixed case\" (\"a b\") VALUES (5)"},
         0},
        // A key of several columns cannot be kept by its first column alone.
        {"ALTER TABLE ONLY public.o ADD CONSTRAINT fk FOREIGN KEY (a, b) REFERENCES public.p(x, "
         "y);",
         {nullptr, "", ""},
         1},
        {"ALTER TABLE o ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES p(x) ON DELETE SET NULL;",
         {"alter_table", "o",
          "ALTER TABLE o ADD CONSTRAINT mig_fk_o_a FOREIGN KEY (a) REFERENCES p(x) ON DELETE SET "
          "NULL;"},
         0},
        {"ALTER TABLE o ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES p;", {nullptr, "", ""}, 1},
        {"ALTER TABLE o ADD CONSTRAINT c CHECK (a > 0);", {nullptr, "", ""}, 1},
        {"INSERT INTO public.\"Users\" (id, name) VALUES (1, 'a;\nb');",
         {"insert", "users", "INSERT INTO users (id, name) VALUES (1, 'a;\nb');"},
         0},
        // Taken over as written: the run refuses it for what follows the row.
        {"INSERT INTO t VALUES (1); DROP TABLE t;",
         {"insert", "t", "INSERT INTO t VALUES (1); DROP TABLE t;"},
         0},
        {"CREATE OR REPLACE VIEW public.v AS SELECT 1;",
         {"create_view", "", "CREATE OR REPLACE VIEW v AS SELECT 1;"},
         0},
        {"COPY public.t FROM stdin;\n1\t2\n\\.\n", {nullptr, "", ""}, 0},
        {"COPY t (a) FROM stdin;\n\n\\.", {"insert", "t", "INSERT INTO t (a) VALUES ('')"}, 0},
    };
    for (const auto& c : cases) {
        const MigrationPlan plan = parse_migration(kMigrationFromPostgres, c.dump);
        // Checked before the branch, so that cases without an action have their counter verified
        // too.
        EXPECT_EQ(plan.ignored, c.ignored) << c.dump;
        if (c.action.kind == nullptr) {
            EXPECT_TRUE(plan.statements.empty()) << c.dump;
            continue;
        }
        // A wrong count ends the whole test, leaving later cases unrun, because statements[0]
        // would not be valid to read.
        ASSERT_EQ(plan.statements.size(), 1u) << c.dump;
        EXPECT_EQ(plan.statements[0].kind, c.action.kind) << c.dump;
        EXPECT_EQ(plan.statements[0].table, c.action.table) << c.dump;
        EXPECT_EQ(plan.statements[0].sql, c.action.sql) << c.dump;
    }
}

// A key clause is not a column, so the first table has a column list with nothing usable in it and
// earns a warning. The second has no list at all and is dropped without a warning or a count.
TEST(PgDumpTranslation, TablesWithoutColumnsWarnOrPassSilently) {
    MigrationPlan plan =
        parse_migration(kMigrationFromPostgres, "CREATE TABLE public.t (\n    PRIMARY KEY (a)\n);");
    EXPECT_TRUE(plan.statements.empty());
    EXPECT_EQ(plan.warnings, std::vector<std::string>{"Table 't' had no parseable columns"});
    // Assigning a new plan replaces the old one whole, so the warning from the first parse cannot
    // reach the checks below.
    plan = parse_migration(kMigrationFromPostgres, "CREATE TABLE t;");
    EXPECT_TRUE(plan.statements.empty());
    EXPECT_TRUE(plan.warnings.empty());
    EXPECT_EQ(plan.ignored, 0u);
}

TEST(PgDumpTranslation, EmptyContent) {
    // Both dump dialects must take empty text as an empty plan rather than warn about it.
    for (const MigrationSource source : {kMigrationFromPostgres, kMigrationFromMysql}) {
        const MigrationPlan plan = parse_migration(source, "");
        EXPECT_TRUE(plan.statements.empty());
        EXPECT_TRUE(plan.tables.empty());
        EXPECT_TRUE(plan.warnings.empty());
        EXPECT_EQ(plan.data_rows, 0u);
        EXPECT_EQ(plan.ignored, 0u);
    }
}

// A COPY list repeated in every row must not let a small text make a huge plan.
TEST(PgDumpTranslation, PlanSizeIsBoundedByTheInput) {
    // The column name has 65,536 characters and would be repeated in every INSERT: 20,000 rows
    // would need about 1.3 GB of SQL from a dump of about 105 KB.
    std::string dump = "COPY t (" + std::string(1 << 16, 'c') + ") FROM stdin;\n";
    // No \. line closes the data, so the rows run to the end of the text and must still be
    // counted.
    for (int i = 0; i < 20'000; ++i) dump += "1\n";
    const MigrationPlan plan = parse_migration(kMigrationFromPostgres, dump);
    std::size_t bytes = 0;
    for (const MigrationAction& action : plan.statements) bytes += action.sql.size();
    // The bound is 32 times the input plus 64 MiB, about 70 MB here, or room for roughly a
    // thousand of these rows. The final 1 lets a plan of exactly that size pass the strict
    // comparison.
    EXPECT_LT(bytes, 32 * dump.size() + (std::size_t{64} << 20) + 1);
    // Rows left out of the plan count as ignored, so the sum stays 20,000 wherever the cut falls.
    EXPECT_EQ(plan.data_rows + plan.ignored, 20'000u);
    // One warning covers the whole overflow; one for each row left out would itself grow with the
    // input.
    ASSERT_EQ(plan.warnings.size(), 1u);
    EXPECT_NE(plan.warnings[0].find("too large"), std::string::npos);
}

}  // namespace
}  // namespace kivdb::test
