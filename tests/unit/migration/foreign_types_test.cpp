// Foreign type names mapped to this engine's, and COPY fields as literals.
#include "migration/foreign_types.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Case, outer blanks and a modifier such as (12,2) do not matter. Types without a counterpart
// become TEXT, among them uuid, arrays, time and the empty name, so a column is kept even when its
// type is unknown.
TEST(ForeignTypes, PostgresTypes) {
    const struct {
        const char* type;
        const char* engine;
    } cases[] = {
        {"numeric(12,2)", "NUMERIC"},
        {"NUMERIC", "NUMERIC"},
        {"decimal", "NUMERIC"},
        {"character varying(40)", "TEXT"},
        {"integer[]", "TEXT"},
        {"timestamp(3)", "TIMESTAMP"},
        {" int4 ", "INTEGER"},
        {"oid", "INTEGER"},
        {"int8", "BIGINT"},
        {"smallint", "SMALLINT"},
        {"bigserial", "SERIAL"},
        {"bool", "BOOLEAN"},
        {"TIMESTAMPTZ", "TIMESTAMPTZ"},
        {"date", "DATE"},
        {"uuid", "TEXT"},
        {"jsonb", "TEXT"},
        {"money", "NUMERIC"},
        {"real", "REAL"},
        {"float4", "REAL"},
        {"double precision", "DOUBLE PRECISION"},
        {"float8", "DOUBLE PRECISION"},
        {"time", "TEXT"},
        {"", "TEXT"},
    };
    for (const auto& c : cases) EXPECT_EQ(map_pg_type(c.type), c.engine) << c.type;
}

// The text is cut at the parenthesis, so int(11) unsigned is found as int, while int unsigned is
// looked up whole and falls back to TEXT. The table is not the Postgres one: real maps to REAL
// there and to TEXT here. tinyint(1) is a number, so such flags arrive as 0 and 1.
TEST(ForeignTypes, MysqlTypes) {
    const struct {
        const char* type;
        const char* engine;
    } cases[] = {
        {"int(11) unsigned", "INTEGER"},
        {"int unsigned", "TEXT"},
        {"tinyint(1)", "SMALLINT"},
        {"bit(1)", "BOOLEAN"},
        {"datetime(6)", "TIMESTAMP"},
        {"enum('a','b')", "TEXT"},
        {"mediumint", "INTEGER"},
        {"year", "INTEGER"},
        {"bigint(20)", "BIGINT"},
        {"decimal(10,2)", "NUMERIC"},
        {"float", "REAL"},
        {"double", "DOUBLE PRECISION"},
        {"real", "TEXT"},
        {"varchar(255)", "TEXT"},
        {"longblob", "TEXT"},
        {"date", "DATE"},
        {"serial", "SERIAL"},
    };
    for (const auto& c : cases) EXPECT_EQ(map_mysql_type(c.type), c.engine) << c.type;
}

// The NULL mark is recognised before escapes are decoded, so an escaped backslash followed by N is
// the two-character text and not NULL. Only the single letters t and f are booleans, and a sign
// without digits is text. Octal 101 is 65, the letter A, and hex 42 is 66, the letter B.
TEST(ForeignTypes, CopyFieldLiterals) {
    const struct {
        const char* field;
        const char* literal;
    } cases[] = {
        {"\\N", "NULL"},
        {"", "''"},
        {"t", "TRUE"},
        {"f", "FALSE"},
        {"true", "'true'"},
        {"-12", "-12"},
        {"+7", "+7"},
        {"007", "007"},
        {"1e-3", "1e-3"},
        {"1e5", "1e5"},
        {"-", "'-'"},
        {"+", "'+'"},
        {"NaN", "'NaN'"},
        {"Infinity", "'Infinity'"},
        {"O'Reilly", "'O''Reilly'"},
        // COPY's escapes stand for the characters they name.
        {"a\\tb\\nc", "'a\tb\nc'"},
        {"C:\\\\dir", "'C:\\dir'"},
        {"\\101\\x42", "'AB'"},
        {"\\\\N", "'\\N'"},
    };
    for (const auto& c : cases) EXPECT_EQ(copy_field_literal(c.field), c.literal) << c.field;
}

// The field alone cannot tell a zip code from a number or the text t from a boolean, so a text
// column needs this second reading. Written bare, 007 would be a number and could lose its zeros.
// NULL is still recognised.
TEST(ForeignTypes, TextColumnsKeepTheirTextsQuoted) {
    EXPECT_EQ(copy_text_field_literal("007"), "'007'");
    EXPECT_EQ(copy_text_field_literal("t"), "'t'");
    EXPECT_EQ(copy_text_field_literal("\\N"), "NULL");
    EXPECT_TRUE(is_quoted_type("TEXT"));
    EXPECT_TRUE(is_quoted_type("DATE"));
    // Fields for a type like this may go in bare, as copy_field_literal writes them.
    EXPECT_FALSE(is_quoted_type("INTEGER"));
}

}  // namespace
}  // namespace kivdb::test
