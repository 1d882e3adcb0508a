// Procedural expressions: text values, right-most operator splitting and variables.
#include "expr/plsql_expr.h"

#include <gtest/gtest.h>

#include "expr_fixture.h"

namespace kivdb::test {
namespace {

TEST(PlsqlExpr, EvaluatesFromText) {
    Engine engine;
    // Variables hold text, so a NULL one is stored as the kNullCell marker.
    const PlVariables vars = {{"x", "5"}, {"name", "O'Brien"}, {"n", std::string(kNullCell)}};
    // Splitting at the right-most operator of the loosest kind makes equal operators group to the
    // left: 10 - 2 - 3 splits into 10 - 2 and 3, giving 5. Text that cannot be worked out, such as
    // unk or y::int, comes back unchanged. Variable names ignore case, so X finds x.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"''", ""}, {"'it''s'", "it's"}, {"'a' || 'b'", "ab"}, {"'a' || NULL", "NULL"},
        {"2 + 3 * 4", "14"}, {"2 * 3 + 4", "10"}, {"10 - 2 - 3", "5"}, {"(1 + 2)", "(1 + 2)"},
        {"-x", "-5"}, {"1 / 0", "__DIV_BY_ZERO__"}, {"5 % 0", "__DIV_BY_ZERO__"},
        {"7 % 3", "1"}, {"1.5 + 1.5", "3"}, {"5::int", "5"}, {"'5'::int", "5"},
        {"y::int", "y::int"}, {"X", "5"}, {"unk", "unk"}, {"7 / 2", "3.5"}, {"+5", "+5"},
        {"x * -2", "-10"}, {"n + 1", "NULL"}, {"TRUE", "t"}, {"", "NULL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(eval_plsql_expr(engine, c.expression, vars)), c.expected) << c.expression;
    }
}

TEST(PlsqlExpr, RightMostTopLevelOperator) {
    // The second minus, at index 7, is the one wanted. A minus after another operator or at the
    // start is a sign, and operators inside parentheses or quotes do not count.
    EXPECT_EQ(rfind_top_level("10 - 2 - 3", '-'), 7u);
    EXPECT_EQ(rfind_top_level("a * -3", '-'), std::nullopt);
    EXPECT_EQ(rfind_top_level("f(a - b)", '-'), std::nullopt);
    EXPECT_EQ(rfind_top_level("'a+b' + c", '+'), 6u);
    EXPECT_EQ(rfind_top_level("-5", '-'), std::nullopt);
}

TEST(PlsqlExpr, SubstitutesVariablesAsLiterals) {
    const PlVariables vars = {{"x", "5"}, {"name", "O'Brien"}, {"val", "1"}, {"n", std::string(kNullCell)}};
    // Numeric text goes in bare, other text is quoted with inner quotes doubled. Below, val is
    // replaced only as a whole word outside quotes, so value and 'val' stay.
    EXPECT_EQ(substitute_plsql_vars("INSERT INTO t VALUES (x, name)", vars),
              "INSERT INTO t VALUES (5, 'O''Brien')");
    EXPECT_EQ(substitute_plsql_vars("SELECT value, 'val' FROM t WHERE c = val", vars),
              "SELECT value, 'val' FROM t WHERE c = 1");
    EXPECT_EQ(substitute_plsql_vars("SELECT n", vars), "SELECT NULL");
}

}  // namespace
}  // namespace kivdb::test
