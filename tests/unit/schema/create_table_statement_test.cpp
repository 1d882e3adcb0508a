// CREATE TABLE parsing: column kinds and defaults, constraint names, foreign keys, errors.
#include "schema/create_table_statement.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Checks parse_create_table on its own: text goes in, and a statement record or an error message
// comes out, with no engine behind it. Column constraints end up partly in the column's kind and
// flags and partly in the statement's lists of keys, checks and references, and the tests pin down
// which goes where. The helper here reports a failed parse without stopping and returns an empty
// statement, so a test must assert the size of a list before indexing into it.
CreateTableStatement parse_ok(std::string_view text) {
    Result<CreateTableStatement> parsed = parse_create_table(text);
    // The error text is asked for only when there is one; the successful branch streams an empty
    // string.
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? std::move(parsed).value() : CreateTableStatement{};
}

TEST(CreateTableStatement, ColumnKindsAndDefaults) {
    struct Case {
        std::string_view column;
        ConstraintKind kind;
        bool not_null;
        std::optional<std::string> default_text;
    };
    // A column has one kind, and a key outranks NOT NULL, which then survives only in the flag.
    // Words inside a quoted default or a CHECK do not count as constraints. DEFAULT NULL reads the
    // same as no default, doubled quotes become one, and brackets around a default are dropped.
    const Case cases[] = {
        {"a INT PRIMARY KEY", ConstraintKind::PrimaryKey, true, std::nullopt},
        {"a INT NOT NULL UNIQUE", ConstraintKind::Unique, true, std::nullopt},
        {"a INT UNIQUE", ConstraintKind::Unique, false, std::nullopt},
        {"status TEXT DEFAULT 'not null'", ConstraintKind::None, false, "not null"},
        {"a INT DEFAULT NULL", ConstraintKind::None, false, std::nullopt},
        {"a INT DEFAULT 42 NOT NULL", ConstraintKind::NotNull, true, "42"},
        {"a TEXT DEFAULT 'O''Brien'", ConstraintKind::None, false, "O'Brien"},
        {"a INT CHECK (a IS NOT NULL)", ConstraintKind::None, false, std::nullopt},
        {"a NUMERIC(10, 2) DEFAULT (0)", ConstraintKind::None, false, "0"},
    };
    for (const Case& c : cases) {
        CreateTableStatement s = parse_ok("CREATE TABLE t (" + std::string(c.column) + ")");
        // One column also shows that the comma inside NUMERIC(10, 2) did not split the element.
        ASSERT_EQ(s.columns.size(), 1u) << c.column;
        EXPECT_EQ(s.columns[0].kind, c.kind) << c.column;
        EXPECT_EQ(s.columns[0].not_null, c.not_null) << c.column;
        EXPECT_EQ(s.columns[0].default_text, c.default_text) << c.column;
    }
}

TEST(CreateTableStatement, ConstraintNamesFollowTheTable) {
    CreateTableStatement s = parse_ok(
        "create table if not exists Orders (id INTEGER, cid INT REFERENCES c(id) ON DELETE CASCADE,"
        " qty INTEGER CHECK (qty > 0), note TEXT DEFAULT 'a, b', PRIMARY KEY (id),"
        " UNIQUE (cid, qty), CONSTRAINT Pos CHECK (qty < 100),"
        " FOREIGN KEY (qty) REFERENCES p (x) ON UPDATE SET NULL)");
    EXPECT_TRUE(s.if_not_exists);
    EXPECT_EQ(s.name, "Orders");
    // Table constraints are not counted as columns, and the comma in the quoted default does not
    // start a new one.
    ASSERT_EQ(s.columns.size(), 4u);
    EXPECT_EQ(s.columns[3].default_text, "a, b");
    ASSERT_EQ(s.keys.size(), 2u);
    // Generated names use the table name in lower case, while the name field keeps Orders as
    // written. They go on with the columns and a suffix: cid and qty give orders_cid_qty_key.
    EXPECT_EQ(s.keys[0].name, "orders_pkey");
    EXPECT_EQ(s.keys[0].kind, IndexKind::PrimaryKey);
    EXPECT_EQ(s.keys[1].name, "orders_cid_qty_key");
    EXPECT_EQ(s.keys[1].columns, (std::vector<std::string>{"cid", "qty"}));
    // A check on a column and one on the table share this list, in the order written.
    ASSERT_EQ(s.checks.size(), 2u);
    EXPECT_EQ(s.checks[0].name, "");  // unnamed: the table names it when it is made
    EXPECT_EQ(s.checks[0].expression, "qty > 0");
    EXPECT_EQ(s.checks[1].name, "pos");
    // Foreign keys are gathered the same way: the one on column cid comes first, then the table
    // constraint on qty.
    ASSERT_EQ(s.references.size(), 2u);
    EXPECT_EQ(s.references[0].name, "orders_cid_fkey");
    EXPECT_EQ(s.references[0].on_delete, ReferentialAction::Cascade);
    EXPECT_EQ(s.references[1].name, "orders_qty_fkey");
    EXPECT_EQ(s.references[1].parent_table, "p");
    EXPECT_EQ(s.references[1].on_update, ReferentialAction::SetNull);
}

// A DEFERRABLE key written on its column becomes a key of the table; the words after a key
// belong to it only up to the next constraint's keyword.
TEST(CreateTableStatement, DeferrableKeys) {
    struct Case {
        std::string_view element;
        ConstraintKind column_kind;
        std::size_t keys;
        std::string_view name;  // of the first key ("" when the table names it)
        bool deferrable;
        bool initially_deferred;
    };
    // A column key moves to the keys list only when it is deferrable, and the column then keeps
    // just its NOT NULL, which a primary key implies. INITIALLY DEFERRED alone makes a key
    // deferrable, as for kk. After REFERENCES the word DEFERRABLE belongs to the foreign key, so
    // the UNIQUE stays on the column. A key written as a table constraint is in the list either
    // way.
    const Case cases[] = {
        {"k INT UNIQUE DEFERRABLE", ConstraintKind::None, 1, "", true, false},
        {"k INT PRIMARY KEY DEFERRABLE INITIALLY DEFERRED", ConstraintKind::NotNull, 1, "", true,
         true},
        {"k INT CONSTRAINT kk UNIQUE INITIALLY DEFERRED", ConstraintKind::None, 1, "kk", true, true},
        {"k INT UNIQUE NOT DEFERRABLE", ConstraintKind::Unique, 0, "", false, false},
        {"k INT UNIQUE INITIALLY IMMEDIATE NOT NULL", ConstraintKind::Unique, 0, "", false, false},
        {"k INT UNIQUE REFERENCES p (x) DEFERRABLE", ConstraintKind::Unique, 0, "", false, false},
        {"k INT NOT NULL UNIQUE DEFERRABLE", ConstraintKind::NotNull, 1, "", true, false},
        {"k INT, UNIQUE (k) DEFERRABLE INITIALLY DEFERRED", ConstraintKind::None, 1, "t_k_key",
         true, true},
        {"k INT, CONSTRAINT p PRIMARY KEY (k) NOT DEFERRABLE", ConstraintKind::None, 1, "p", false,
         false},
    };
    for (const Case& c : cases) {
        CreateTableStatement s = parse_ok("CREATE TABLE t (" + std::string(c.element) + ")");
        ASSERT_EQ(s.columns.size(), 1u) << c.element;
        EXPECT_EQ(s.columns[0].kind, c.column_kind) << c.element;
        ASSERT_EQ(s.keys.size(), c.keys) << c.element;
        // With no key in the list there is no first entry to look at.
        if (c.keys == 0) continue;
        EXPECT_EQ(s.keys[0].name, c.name) << c.element;
        EXPECT_EQ(s.keys[0].deferral.deferrable, c.deferrable) << c.element;
        EXPECT_EQ(s.keys[0].deferral.initially_deferred, c.initially_deferred) << c.element;
    }
    // The first contradicts itself, as a check cannot start deferred on a key that may not be
    // deferred. The second combines DEFERRABLE with NULLS NOT DISTINCT, which the parser does not
    // accept together.
    for (std::string_view refused : {"k INT UNIQUE INITIALLY DEFERRED NOT DEFERRABLE",
                                     "k INT, UNIQUE NULLS NOT DISTINCT (k) DEFERRABLE"}) {
        EXPECT_FALSE(parse_create_table("CREATE TABLE t (" + std::string(refused) + ")").ok())
            << refused;
    }
}

TEST(CreateTableStatement, SchemaPrefixPartitionsAndErrors) {
    CreateTableStatement s = parse_ok("CREATE TABLE s.t (id INT, d DATE) PARTITION BY RANGE (d)");
    EXPECT_EQ(s.schema, "s");
    EXPECT_EQ(s.name, "t");
    ASSERT_TRUE(s.partition_by);
    EXPECT_EQ(s.partition_by->key, "d");

    // A partition has no column list of its own, so the missing bracket is no error here. The
    // bound is kept as text, without the closing semicolon.
    CreateTableStatement part = parse_ok("CREATE TABLE c PARTITION OF p FOR VALUES FROM (1) TO (10);");
    ASSERT_TRUE(part.partition_of);
    EXPECT_EQ(part.partition_of->parent, "p");
    EXPECT_EQ(part.partition_of->bound, "FOR VALUES FROM (1) TO (10)");

    struct Bad {
        std::string_view text;
        std::string_view message;
    };
    // A table with only a key has no columns, which is an error of its own. The foreign key
    // messages carry the table name in front, while the earlier ones do not.
    const Bad bad[] = {
        {"CREATE TABLE t", "Missing ("},
        {"CREATE TABLE t (a INT", "Missing )"},
        {"CREATE TABLE t (PRIMARY KEY (a))", "No columns defined"},
        {"CREATE TABLE t (a INT, FOREIGN KEY a REFERENCES p(x))",
         "CREATE TABLE 't' failed: FOREIGN KEY: missing column list"},
        {"CREATE TABLE t (a INT, FOREIGN KEY (a) p(x))",
         "CREATE TABLE 't' failed: FOREIGN KEY: missing REFERENCES clause"},
    };
    for (const Bad& b : bad) {
        Result<CreateTableStatement> parsed = parse_create_table(b.text);
        ASSERT_FALSE(parsed.ok()) << b.text;
        EXPECT_EQ(parsed.error(), b.message);
    }
}

}  // namespace
}  // namespace kivdb::test
