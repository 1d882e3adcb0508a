// The expression evaluator over a sample row: literals, operators, functions and errors.
#include "expr/eval_expr.h"

#include <gtest/gtest.h>

#include <string>

#include "expr/value_text.h"
#include "expr_fixture.h"

namespace kivdb::test {
namespace {

// Evaluates expression texts against one fixed table and row and compares the answers as text.
// Most tests hand their pairs to expect_cases, which builds the row and renders results through
// shown. Errors come back as ordinary result texts, so failures sit in the same tables as values.
// The nesting test and the is_expression_text test call their functions directly.
struct Case {
    const char* expr;
    const char* expected;
};

// Builds the table and row once per call and checks the pairs in order. A mismatch does not stop
// the loop, so one run reports every failing expression of the list.
void expect_cases(std::initializer_list<Case> cases) {
    const TableDef table = sample_table();
    const auto row = sample_row();
    for (const auto& c : cases) {
        // shown keeps SQL NULL apart from a string that spells NULL, which an expected value must
        // write in quotes.
        EXPECT_EQ(shown(eval_expr(c.expr, row, table)), c.expected) << "expression: " << c.expr;
    }
}

TEST(EvalExpr, Literals) {
    // Spaces, a plus sign and leading zeros vanish, yet a twenty-digit number beyond 64 bits keeps
    // its digits. A doubled quote inside a string stands for one quote.
    expect_cases({
        {" 42 ", "42"},
        {"+7", "7"},
        {"007", "7"},
        {"1.5", "1.5"},
        {"1e3", "1000"},
        {"99999999999999999999", "99999999999999999999"},
        {"null", "NULL"},
        {"'NULL'", "'NULL'"},
        {"True", "true"},
        {"False", "false"},
        {"'it''s'", "it's"},
        {"''", ""},
        {"(((5)))", "5"},
        {"", "##ERR##column or expression '' does not exist"},
    });
}

TEST(EvalExpr, ColonCasts) {
    // These rows pin the :: path separately from CAST, since the two differ: 3.99::INTEGER gives
    // 3, whereas CAST(4.5 AS INT) gives 5 further down. The price column, 12.50, becomes 13. A
    // value too large for 64 bits stops at the largest one, as 1e400 shows.
    expect_cases({
        {"5::NUMERIC", "5"},
        {"0::BOOL", "false"},
        {"3.99::INTEGER", "3"},
        {"-3.7::INT", "-3"},
        {"1.0::BOOLEAN", "1"},
        {"'42'::INT", "42"},
        {"'abc'::INT", "abc"},
        {"2.5::TEXT", "2.5"},
        {"1.5::REAL", "1.5"},
        {"'2.50'::NUMERIC", "2.50"},
        {"'yes'::BOOLEAN", "true"},
        {"NULL::INT", "NULL"},
        {"'x''y'::TEXT", "x''y"},
        {"price::INT", "13"},
        {"id::TEXT", "7"},
        {"'5'::int + 1", "6"},
        {"1e400::INT", "9223372036854775807"},
        {"'nan'::INT", "nan"},
    });
}

TEST(EvalExpr, ColumnsAndConcatenation) {
    // Qualifiers before a column are dropped and unquoted names match in any case, so x.y.NAME
    // finds name. A quoted name keeps its case and does not. Bars inside a string are text, not an
    // operator.
    expect_cases({
        {"name", "Bob"},
        {"t.name", "Bob"},
        {"x.y.NAME", "Bob"},
        {"price", "12.50"},
        {"flag", "t"},
        {"note", "NULL"},
        {"amount", "2.5"},
        {"'a' || 'b' || 'c'", "abc"},
        {"'a' || NULL", "NULL"},
        {"name || '!'", "Bob!"},
        {"'x||y'", "x||y"},
        {"\"Name\"", "##ERR##column \"Name\" does not exist"},
        {"nosuchcol", "##ERR##column \"nosuchcol\" does not exist"},
    });
}

TEST(EvalExpr, Arithmetic) {
    // Integer division truncates toward zero, so -7 / 2 is -3, and a remainder takes the sign of
    // the dividend. A decimal product adds the scales: 1e-3 has three decimals, hence 1.000. The
    // smallest 64-bit integer divided by -1 has no 64-bit quotient and is an error, but its
    // remainder is 0 and must be answered without the C++ operator, which is undefined there.
    expect_cases({
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"7.0 / 2", "3.5000000000000000"},
        {"7.5 / 2", "3.7500000000000000"},
        {"1 / 3", "0"},
        {"2 / 0.5", "4.0000000000000000"},
        {"-7 % 3", "-1"},
        {"7.5 % 2", "1.5"},
        {"2 + 3 * 4", "14"},
        {"10 - 2 - 3", "5"},
        {"0.1 + 0.2", "0.3"},
        {"1.5 * 2", "3.0"},
        {"2 * -3", "-6"},
        {"note * 2", "NULL"},
        {"'abc' + 1", "##ERR##invalid input syntax for type integer: \"abc\""},
        {"id * 2", "14"},
        {"5 / 0", "##ERR##division by zero"},
        {"5 % 0", "##ERR##division by zero"},
        {"5.5 / 0", "##ERR##division by zero"},
        {"9223372036854775807 + 1", "##ERR##bigint out of range"},
        {"-9223372036854775808 / -1", "##ERR##bigint out of range"},
        {"-9223372036854775808 % -1", "0"},
        {"-id", "-7"},
        {"1e-3 * 1000", "1.000"},
        {"(1 + 2) * 3", "9"},
        {"price * 2", "25.00"},
        {"- 45 * + 63", "-2835"},
        {"+ id", "7"},
        {"- - 5", "5"},
    });
}

TEST(EvalExpr, IntervalArithmetic) {
    // A date plus an interval becomes a timestamp even when the interval is zero days. The 1969
    // row crosses the epoch, where day counts change from negative to zero.
    expect_cases({
        {"DATE '2024-01-31' + INTERVAL '1 day'", "2024-02-01 00:00:00"},
        {"TIMESTAMP '2024-03-01 10:00:00' - INTERVAL '2 hours'", "2024-03-01 08:00:00"},
        {"5 + INTERVAL '1 minute'", "##ERR##operator does not exist: integer + interval"},
        {"INTERVAL '1 day'", "1 day"},
        {"INTERVAL '1:30'", "01:30:00"},
        {"DATE '2024-01-01' + INTERVAL '0 days'", "2024-01-01 00:00:00"},
        {"DATE '1969-12-31' + INTERVAL '1 day'", "1970-01-01 00:00:00"},
    });
}

TEST(EvalExpr, FunctionCallFollowedByMore) {
    // Parsing must go on after the closing parenthesis, so COALESCE(id, 3) + 1 is 7 + 1. Types are
    // checked even when the mismatched argument is NULL: note is a text column, so pairing it with
    // 3 fails, while a bare NULL has no type and passes. DECODE matches NULL with NULL. An empty
    // string is not NULL to NVL.
    expect_cases({
        {"COALESCE(id, 3) + 1", "8"},
        {"COALESCE(note, 3) + 1", "##ERR##COALESCE types text and integer cannot be matched"},
        {"COALESCE(NULL, 3) * 2", "6"},
        {"COALESCE(NULL, 'a', 'b')", "a"},
        {"COALESCE(NULL, NULL)", "NULL"},
        {"NULLIF('a', 'A')", "a"},
        {"NULLIF(1, 1.0)", "NULL"},
        {"NVL('', 'x')", ""},
        {"NVL(note, 'x')", "x"},
        {"NVL2(note, 'a', 'b')", "b"},
        {"NULLIF('a')", "##ERR##function nullif does not exist"},
        {"DECODE(2, 1, 'one', 2, 'two', 'other')", "two"},
        {"DECODE(3, 1, 'one', 'other')", "other"},
        {"DECODE(3, 1, 'one')", "NULL"},
        {"DECODE(NULL, NULL, 'n', 'x')", "n"},
        {"nosuchfn(1)", "##ERR##column or expression 'nosuchfn(1)' does not exist"},
    });
}

TEST(EvalExpr, CaseAndCast) {
    // Keywords inside strings or a nested CASE must not end the outer branch, and text after END
    // still belongs to the expression, giving 10 + 1. Unlike DECODE, a simple CASE never matches
    // NULL with NULL. CAST rounds the number 4.5 to 5 but rejects the string '4.5', which is not
    // integer syntax.
    expect_cases({
        {"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", "b"},
        {"CASE WHEN 1 > 2 THEN 'a' END", "NULL"},
        {"CASE id WHEN 7 THEN 'seven' ELSE 'other' END", "seven"},
        {"CASE 'a' WHEN 'A' THEN 1 ELSE 2 END", "2"},
        {"CASE NULL WHEN NULL THEN 'x' END", "NULL"},
        {"CASE WHEN id > 5 THEN CASE WHEN flag THEN 'big-on' ELSE 'big-off' END ELSE 'small' END",
         "big-on"},
        {"CASE WHEN 1 = 2 THEN 'a' ELSE CASE WHEN 2 = 2 THEN 'nested' END END", "nested"},
        {"CASE WHEN name = 'x ELSE y' THEN 1 ELSE 2 END", "2"},
        {"CASE WHEN id > 1 AND flag THEN 'yes' END", "yes"},
        {"CASE WHEN id > 1 THEN 10 ELSE 0 END + 1", "11"},
        {"CAST('42' AS INTEGER)", "42"},
        {"CAST(' 42 ' AS INT)", "42"},
        {"CAST('4.5' AS INT)", "ERROR: invalid input syntax for type integer: \"4.5\""},
        {"CAST(4.5 AS INT)", "5"},
        {"CAST(3 AS REAL)", "3"},
        {"CAST('abc' AS REAL)", "##ERR##invalid input syntax for type real: \"abc\""},
        {"CAST('true' AS BOOLEAN)", "t"},
        {"CAST('yes' AS BOOLEAN)", "t"},
        {"CAST(NULL AS INT)", "NULL"},
        {"CAST(1.5 AS DOUBLE PRECISION)", "1.5"},
        {"CAST(name AS INT)", "ERROR: invalid input syntax for type integer: \"Bob\""},
        {"CAST(id AS TEXT) || 'x'", "7x"},
        {"CAST ( NULL AS INTEGER )", "NULL"},
        {"COALESCE ( NULL, 1 )", "1"},
    });
}

TEST(EvalExpr, BooleanOperatorsAndPredicates) {
    // Logic has three values: NULL AND false is false because the unknown side cannot change it,
    // while NULL AND true stays NULL. AND binds tighter than OR, so true OR false AND false is
    // true, where left to right it would be false. The first AND after BETWEEN belongs to the
    // range, the next one joins conditions. A failed IN search over a list holding NULL is NULL,
    // not false.
    expect_cases({
        {"NOT TRUE", "false"},
        {"NOT 1 = 2", "true"},
        {"NOT note", "##ERR##argument of NOT must be type boolean, not type text"},
        {"1 = 1.0", "true"},
        {"'abc' < 'abd'", "true"},
        {"NULL = 1", "NULL"},
        {"note = NULL", "NULL"},
        {"note <> NULL", "NULL"},
        {"NULL IS NULL", "true"},
        {"1 IS NOT NULL", "true"},
        {"note IS NULL", "true"},
        {"flag IS TRUE", "true"},
        {"note IS NOT TRUE", "true"},
        {"id BETWEEN 1 AND 10", "true"},
        {"id NOT BETWEEN 1 AND 10", "false"},
        {"'b' BETWEEN 'a' AND 'c'", "true"},
        {"2 IN (1, 2, 3)", "true"},
        {"2 NOT IN (1, 3)", "true"},
        {"NULL IN (NULL)", "NULL"},
        {"3 IN (1, NULL)", "NULL"},
        {"price IN (12.5)", "true"},
        {"flag IN (true)", "true"},
        {"flag = true", "true"},
        {"'abc' LIKE 'a%'", "true"},
        {"'ABC' LIKE 'a%'", "false"},
        {"'ABC' ILIKE 'a%'", "true"},
        {"name NOT LIKE 'B%'", "false"},
        {"note LIKE '%'", "NULL"},
        {"1 OR 0 AND 0", "##ERR##argument of OR must be type boolean, not type integer"},
        {"true OR false AND false", "true"},
        {"id = 7 AND name = 'Bob' OR id = 1", "true"},
        {"NOT id = 7 AND flag", "false"},
        {"id BETWEEN 1 AND 5 AND flag", "false"},
        {"NULL AND false", "false"},
        {"NULL OR true", "true"},
        {"NULL AND true", "NULL"},
        {"10 > 9", "true"},
        // Two literals of no declared type compare as texts, as PostgreSQL reads them.
        {"'10' > '9'", "false"},
        {"'10' > '9a'", "false"},
        {"LENGTH_X(name) = 1", "##ERR##column or expression 'LENGTH_X(name)' does not exist"},
        {"id + 1 > 7", "true"},
        {"COALESCE(note, 'z') = 'z'", "true"},
        {"1 IS DISTINCT FROM NULL", "true"},
        {"NULL IS NOT DISTINCT FROM NULL", "true"},
        {"abc = 1", "##ERR##column \"abc\" does not exist"},
    });
}

TEST(EvalExpr, JsonOperators) {
    // The -> operator returns JSON, so strings keep their quotes, and ->> returns plain text.
    // Array positions start at 0 and negative ones count from the end. Keys are looked up at the
    // top level, so a nested k is found after first stepping into x.
    expect_cases({
        {"'{\"a\":{\"b\":\"x\"}}' #>> '{a,b}'", "x"},
        {"'{\"a\":{\"b\":\"x\"}}' #>> '{a, b}'", "x"},
        {"'{\"a\":\"x\"}' -> 'a'", "\"x\""},
        {"'{\"a\":\"x\"}' ->> 'a'", "x"},
        {"'{\"a\":{\"b\":1,\"c\":2}}' ->> 'a'", "{\"b\": 1, \"c\": 2}"},
        {"'[10,20,30]' -> 1", "20"},
        {"'[10,20]' -> 5", "NULL"},
        {"'{\"x\":{\"k\":1}}' ->> 'k'", "NULL"},
        {"'{\"x\":{\"k\":1}}' -> 'x' ->> 'k'", "1"},
        {"'[10,20,30]' ->> -1", "30"},
        {"'{\"a\":[1,2]}' #>> '{a,1}'", "2"},
    });
}

TEST(EvalExpr, TypeFunctions) {
    // A quoted literal reports text, while a bare NULL has no type to report. GET_DDL describes
    // the table under evaluation, so the name passed to it does not matter.
    expect_cases({
        {"PG_TYPEOF(42)", "integer"},
        {"PG_TYPEOF(4.2)", "numeric"},
        {"PG_TYPEOF('42')", "text"},
        {"PG_TYPEOF(true)", "boolean"},
        {"PG_TYPEOF(NULL)", "unknown"},
        {"PG_TYPEOF(t.amount)", "double precision"},
        {"PG_TYPEOF(id) = 'integer'", "true"},
        {"DBMS_METADATA.GET_DDL('TABLE', 'anything')",
         "CREATE TABLE t (id INTEGER NOT NULL, name TEXT, price NUMERIC, flag BOOLEAN, "
         "amount DOUBLE PRECISION, note TEXT)"},
        {"DBMS_METADATA.GET_DDL('VIEW', 'v')", "NULL"},
        {"DNA_SWEEP('orders')", "OK: sweep complete for 'orders'"},
    });
}

TEST(EvalExpr, TextSearchMatch) {
    // The words quick and fox need not be adjacent to match. Results here are t and f, not true
    // and false.
    expect_cases({
        {"'the quick brown fox' @@ 'quick fox'", "t"},
        {"'the quick brown fox' @@ 'slow'", "f"},
    });
}

TEST(EvalExpr, DeepNestingIsAnErrorNotACrash) {
    const TableDef table = sample_table();
    // Recursion over 5000 open parentheses must end in an error text before the stack runs out.
    std::string deep(5000, '(');
    deep += "1";
    deep += std::string(5000, ')');
    EXPECT_TRUE(is_error_text(eval_expr(deep, {}, table)));
    std::string chain = "1";
    for (int i = 0; i < 3000; ++i) chain += " + 1";
    // A long flat chain is not deep nesting: 1 plus 3000 additions must be computed in full.
    EXPECT_EQ(eval_expr(chain, {}, table), "3001");
    std::string ands = "1 = 1";
    for (int i = 0; i < 2000; ++i) ands += " AND 1 = 1";
    // Either outcome is accepted for a long AND chain, an error or the right answer, as long as
    // evaluation returns.
    EXPECT_TRUE(is_error_text(eval_expr(ands, {}, table)) || eval_expr(ands, {}, table) == "true");
}

TEST(IsExpressionText, Cases) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"'abc'", false},     {"-5", false},         {"1.5e3", false},
        {"DEFAULT", false},   {"a-b", true},         {"a - b", false},
        {"a + b", true},      {"upper(name)", true}, {"nextval('s')", false},
        {"'a' || 'b'", true}, {"(1)", false},        {"CASE WHEN 1 THEN 2 END", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_expression_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kivdb::test
