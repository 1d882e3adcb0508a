// Procedural expressions and conditions, exception names and codes, and the cursor statements'
// answers, against a real engine.
#include "plsql/pl_expression.h"

#include <gtest/gtest.h>

#include "plsql/pl_exceptions.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// A runtime stays where it is made: its environment's resolved names point into it.
void declare_variables(PlRuntime& rt) {
    // The variables cover different edges: a plain number, a text with a quote in it, a null, and
    // a dotted name whose text value still works in arithmetic (r.amount * 2 gives 5).
    rt.variables().declare("x", PlValue::integer(5));
    rt.variables().declare("name", PlValue::text("O'Brien"));
    rt.variables().declare("n", PlValue::null());
    rt.variables().declare("r.amount", PlValue::text("2.5"));
}

// A missing optional means that evaluation failed, which is different from a value that is SQL
// null, so the two get distinct words.
std::string shown(const std::optional<PlValue>& v) {
    if (!v) return "error";
    return v->is_null() ? "NULL" : v->render();
}

TEST(PlExpression, EvaluatesValues) {
    Engine engine;
    PlRuntime rt(engine);
    declare_variables(rt);
    // by_sql tells whether the expression is handed to SQL; in these rows function calls, CASE and
    // :: casts are. 7 / 2 gives 3.5, not a truncated 3, and 9223372036854775807 + 1 is an error
    // because it leaves the signed 64-bit range.
    const struct {
        const char* expression;
        const char* expected;
        bool by_sql;
    } cases[] = {
        {"''", "", false},
        {"'it''s'", "it's", false},
        {"'a' || 'b'", "ab", false},
        {"'a' || NULL", "NULL", false},
        {"2 + 3 * 4", "14", false},
        {"10 - 2 - 3", "5", false},
        {"(1 + 2) * 2", "6", false},
        {"-x", "-5", false},
        {"X * -2", "-10", false},
        {"7 % 3", "1", false},
        {"7 / 2", "3.5", false},
        {"1.5 + 1.5", "3", false},
        {"1.50", "1.50", false},
        {".5 + 1", "1.5", false},
        {"n + 1", "NULL", false},
        {"r.amount * 2", "5", false},
        {"unknown_name", "unknown_name", false},
        {"x > 3", "t", false},
        {"UPPER(name)", "O'BRIEN", true},
        {"NVL(n, 0) + x", "5", true},
        {"CASE WHEN x = 5 THEN 'five' END", "five", true},
        {"x::text || '!'", "5!", true},
        {"9223372036854775807 + 0", "9223372036854775807", false},
        {"1 / 0", "error", false},
        {"9223372036854775807 + 1", "error", false},
        {"ABS(1/0)", "error", true},
    };
    for (const auto& c : cases) {
        const PlExpr e(c.expression);
        EXPECT_EQ(shown(e.eval(rt)), c.expected) << c.expression;
        EXPECT_EQ(e.runs_as_sql(), c.by_sql) << c.expression;
        // One runtime serves all rows, so the error a row such as 1 / 0 leaves behind is taken out
        // before the next.
        rt.take_error();
    }
}

TEST(PlExpression, DecidesConditions) {
    Engine engine;
    PlRuntime rt(engine);
    declare_variables(rt);
    // An empty expected value is SQL's unknown, as for NULL = NULL. '10' < '9' is false because
    // both texts compare as numbers. AND binds tighter than OR: true OR (false AND false) is true,
    // where reading left to right would give false.
    const struct {
        const char* condition;
        std::optional<bool> expected;
    } cases[] = {
        {"NULL = NULL", std::nullopt},
        {"NULL IS NOT DISTINCT FROM NULL", true},
        {"1 = 1.0", true},
        {"'10' < '9'", false},
        {"'abc' < 'abd'", true},
        {"1 = 1 OR 1 = 2 AND 1 = 2", true},
        {"NOT (x = 5)", false},
        {"n IS NULL AND x IS NOT NULL", true},
        {"x BETWEEN 1 AND 9", true},
        {"name LIKE 'O%'", true},
        {"x IN (1, 2)", false},
        {"n = 1 OR x = 5", true},
        {"FALSE AND 1/0 = 1", false},
    };
    for (const auto& c : cases) {
        // The separate flag tells a failed evaluation from an unknown result; FALSE AND 1/0 = 1
        // must not set it, as the left side already decides.
        bool failed = false;
        EXPECT_EQ(PlExpr(c.condition).test(rt, failed), c.expected) << c.condition;
        EXPECT_FALSE(failed) << c.condition;
    }
    bool failed = false;
    (void)PlExpr("1/0 = 1").test(rt, failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(rt.take_error().message, "division by zero");
}

TEST(PlExpression, WritesVariablesIntoSql) {
    Engine engine;
    PlRuntime rt(engine);
    declare_variables(rt);
    // A negative value needs parentheses: x-neg written plainly would become 5--3, and -- starts a
    // comment in SQL.
    rt.variables().declare("neg", PlValue::integer(-3));
    rt.variables().declare("val", PlValue::integer(1));
    // The column list keeps its names although they match variables, and the quote in O'Brien is
    // doubled.
    EXPECT_EQ(rt.substitute("INSERT INTO t (x, name) VALUES (x, name)"),
              "INSERT INTO t (x, name) VALUES (5, 'O''Brien')");
    // Only the free-standing word val is replaced, not the longer name value, the literal, the
    // qualified t.val or the comment.
    EXPECT_EQ(rt.substitute("SELECT value, 'val', t.val, val FROM t WHERE c = val -- val"),
              "SELECT value, 'val', t.val, 1 FROM t WHERE c = 1 -- val");
    EXPECT_EQ(rt.substitute("SELECT n, r.amount, x-neg"), "SELECT NULL, 2.5, 5-(-3)");
}

TEST(PlExceptions, NamesAndCodesFromMessages) {
    // No data outranks DUPLICATE when a message has both. An ORA- number supplies the code itself,
    // while the name falls back to PROGRAM_ERROR.
    const struct {
        const char* message;
        const char* name;
        int code;
    } cases[] = {
        {"no data found", "NO_DATA_FOUND", -1403},
        {"query returned multiple rows", "TOO_MANY_ROWS", -1422},
        {"division by zero", "ZERO_DIVIDE", -1476},
        {"no data and a DUPLICATE", "NO_DATA_FOUND", -1403},
        {"lock timeout", "TIMEOUT_ON_RESOURCE", -51},
        {"something else", "PROGRAM_ERROR", -6501},
        {"ORA-20001: bad", "PROGRAM_ERROR", -20001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exception_name_for_message(c.message), c.name) << c.message;
        EXPECT_EQ(sqlcode_for_message(c.message), c.code) << c.message;
    }
}

TEST(PlCursorStatements, AnswerWithTheirTags) {
    Engine engine;
    // The steps share one engine and depend on their order: the query has one row, so the second
    // FETCH finds none, and the second CLOSE meets a cursor already closed.
    const struct {
        const char* sql;
        const char* answer;
    } steps[] = {
        {"OPEN c1 FOR SELECT 1 AS a", "CURSOR c1 OPENED"},
        {"FETCH c1 INTO x", "FETCH 1"},
        {"FETCH c1 INTO x", "FETCH 0"},
        {"CLOSE c1", "CURSOR c1 CLOSED"},
        {"CLOSE c1", "Cursor 'c1' is not open"},
        {"OPEN c9", "Cursor 'c9' is not declared"},
        {"CLOSE nosuch", "OK"},
        {"BEGIN NULL; END", "DO"},
        {"DO LANGUAGE plpgsql $$ BEGIN NULL; END $$", "DO block: could not find $$ delimiters"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(execute_sql(engine, step.sql).message, step.answer) << step.sql;
    }
}

}  // namespace
}  // namespace kivdb::test
