// Classification of prepared statement texts.
#include "core/write_statement.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

using Names = std::vector<std::string>;

// Takes the expected alternative out of the result. A wrong kind is recorded as a failure with the
// statement text, and an empty T is returned so that std::get cannot throw and the caller's checks
// still run. EXPECT is required, since ASSERT returns without a value and does not compile in a
// function that returns one. T must be default constructible.
template <typename T>
T as(const WriteStatementInfo& info, const char* text) {
    EXPECT_TRUE(std::holds_alternative<T>(info)) << text;
    return std::holds_alternative<T>(info) ? std::get<T>(info) : T{};
}

TEST(WriteStatement, Insert) {
    const char* a = "INSERT INTO Users (ID, Name) VALUES ($1, $2);";
    const auto i = as<InsertStatementInfo>(parse_write_statement(a), a);
    EXPECT_EQ(i.parameter_count, 2u);
    EXPECT_EQ(i.table, "users");
    // Table and column names come back in lower case, so Users and ID match however the statement
    // spells them.
    EXPECT_EQ(i.columns, (Names{"id", "name"}));

    const char* b = "insert into t values ($1,$2,$3)";
    const auto j = as<InsertStatementInfo>(parse_write_statement(b), b);
    EXPECT_EQ(j.table, "t");
    // Without a column list, columns holds the items of the VALUES list, here the placeholders
    // themselves.
    EXPECT_EQ(j.columns, (Names{"$1", "$2", "$3"}));
    EXPECT_EQ(j.parameter_count, 3u);

    // An unclosed column list still yields the table name, but none of its columns are kept.
    const char* c = "INSERT  INTO t(a,,b";
    const auto k = as<InsertStatementInfo>(parse_write_statement(c), c);
    EXPECT_EQ(k.table, "t");
    EXPECT_TRUE(k.columns.empty());
}

TEST(WriteStatement, UpdateAndDelete) {
    const char* a = "UPDATE t SET a = $1, b = $2 WHERE id = $3";
    const auto u = as<UpdateStatementInfo>(parse_write_statement(a), a);
    EXPECT_EQ(u.table, "t");
    EXPECT_EQ(u.set_columns, (Names{"a", "b"}));
    EXPECT_EQ(u.where_column, "id");

    // A SET part without an equals sign is still classed as an update, with its fields left empty,
    // the table included.
    const char* b = "update  t set x";
    const auto v = as<UpdateStatementInfo>(parse_write_statement(b), b);
    EXPECT_EQ(v.table, "");
    EXPECT_TRUE(v.set_columns.empty());
    EXPECT_EQ(v.where_column, "");

    const char* c = "DELETE FROM t;;";
    const auto d = as<DeleteStatementInfo>(parse_write_statement(c), c);
    // Trailing semicolons must not become part of the table name.
    EXPECT_EQ(d.table, "t");
    EXPECT_EQ(d.where_column, "");

    // The column name ends at the operator even with no blank between them, as in Ts<$1.
    const char* e = "delete  from Logs where Ts<$1";
    const auto f = as<DeleteStatementInfo>(parse_write_statement(e), e);
    EXPECT_EQ(f.table, "logs");
    EXPECT_EQ(f.where_column, "ts");
}

TEST(WriteStatement, Select) {
    const char* a = "SELECT id, name FROM t WHERE id>$1";
    const auto s = as<SelectStatementInfo>(parse_write_statement(a), a);
    EXPECT_EQ(s.entries, (Names{"id", "name"}));
    EXPECT_EQ(s.table, "t");
    EXPECT_EQ(s.where_column, "id");

    const char* b = "select * from T;";
    const auto t = as<SelectStatementInfo>(parse_write_statement(b), b);
    EXPECT_EQ(t.entries, (Names{"*"}));
    EXPECT_EQ(t.table, "t");
    // A select without WHERE gives nullopt, whereas update and delete above give an empty string,
    // so callers must test the two differently.
    EXPECT_EQ(t.where_column, std::nullopt);

    const char* c = "SELECT FROM t";
    const auto u = as<SelectStatementInfo>(parse_write_statement(c), c);
    EXPECT_TRUE(u.entries.empty());
    EXPECT_EQ(u.table, "t");
}

// Statements that fit no other kind keep their text. SELECT 1 lands here because it has no FROM.
TEST(WriteStatement, Other) {
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"BEGIN", "BEGIN"},
        {"WITH x AS (SELECT 1) SELECT * FROM x", "WITH x AS (SELECT 1) SELECT * FROM x"},
        {"  t; ;  ", "t;"},
        {";;;", ""},
        {"", ""},
    };
    // Outer blanks and the final run of semicolons are removed once: "  t; ;  " loses its last
    // semicolon and the blank before it, but keeps the one next to t.
    for (const auto& c : cases) {
        EXPECT_EQ(as<OtherStatementInfo>(parse_write_statement(c.text), c.text).text, c.kept);
    }
}

}  // namespace
}  // namespace kivdb::test
