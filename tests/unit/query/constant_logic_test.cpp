// Decided AND / OR lists replaced by their constant before any subquery in them runs.
#include "query/constant_logic.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kivdb::test {
namespace {

struct FoldCase {
    std::string_view text;
    std::string_view folded;
};

TEST(ConstantLogic, DecidedListsBecomeTheirConstant) {
    constexpr FoldCase kCases[] = {
        // TRUE decides OR, FALSE decides AND, wherever it stands and whatever the rest is.
        {"a = 1 OR TRUE", "TRUE"},
        {"EXISTS (SELECT 1 FROM t) or (true)", "TRUE"},
        {"x > 0 AND y IS NULL AND false", "FALSE"},
        {"(true) OR (EXISTS (SELECT 1 FROM t WHERE t.a = o.a))", "TRUE"},
        {"FALSE OR FALSE", "FALSE"},
        // A literal tested for NULL, through NOT and nested groups.
        {"(ref.e IS NOT NULL) OR ((63 is not NULL) OR (x LIKE 'a%'))", "TRUE"},
        {"'x1' IS NULL AND EXISTS (SELECT 1 FROM t)", "FALSE"},
        {"NOT (TRUE OR x <> y)", "FALSE"},
        {"NULL IS NULL OR x IN (1, 2)", "TRUE"},
        // A subquery is dropped unrun, whatever it would give.
        {"(SELECT a FROM t) = 1 OR TRUE", "TRUE"},
        {"NOT EXISTS (SELECT 1 FROM t) AND (b = c OR d IS NULL) AND FALSE", "FALSE"},
        // Undecided lists keep their operands; decided groups inside them fold.
        {"x AND (y = 1 OR TRUE)", "x AND TRUE"},
        {"c = (a = b OR TRUE)", "c = (TRUE)"},
        {"CASE WHEN (b IS NULL OR TRUE) THEN 1 END", "CASE WHEN (TRUE) THEN 1 END"},
        {"x OR y", "x OR y"},
        {"TRUE AND x", "TRUE AND x"},
    };
    for (const FoldCase& c : kCases) {
        EXPECT_EQ(fold_constant_logic(c.text), c.folded) << c.text;
    }
}

TEST(ConstantLogic, ConnectivesThatAreNotListsStay) {
    constexpr std::string_view kUnchanged[] = {
        "a BETWEEN FALSE AND TRUE",                    // BETWEEN's AND
        "CASE WHEN c THEN x OR TRUE OR y ELSE z END",  // inside a CASE branch
        "f(TRUE OR x)",                                // a call's argument
        "x IN (TRUE OR y)",                            // an IN list
        "(a, TRUE OR b) = (c, d)",                     // a row
        "EXISTS (SELECT 1 FROM t WHERE TRUE OR x)",    // a subquery's own condition
        "'a OR TRUE' = b",                             // a literal
        "\"true\" OR x",                               // a quoted name
        "ARRAY[a OR TRUE OR b]",                       // an array element
        "x IS TRUE OR y",                              // TRUE as a test, not an operand
        "-- TRUE OR\nx",                               // a comment
    };
    for (const std::string_view text : kUnchanged) {
        EXPECT_EQ(fold_constant_logic(text), text) << text;
    }
}

// A list whose normal evaluation would fail, or whose other operand's type is unknown here,
// stays for that evaluation to answer.
TEST(ConstantLogic, ListsStayWhenAnOperandMightNotDropQuietly) {
    constexpr std::string_view kUnchanged[] = {
        "TRUE OR 5",                                // not a boolean
        "'abc' AND FALSE",                          // nor a text that may not read as one
        "a OR TRUE",                                // a column of any type
        "TRUE OR f(a)",                             // a call of any type
        "j->>'k' OR TRUE",                          // an arrow, not a comparison
        "1/0 = 1 OR TRUE",                          // a constant evaluated first fails
        "TRUE OR 1/0 = 1",                          // ... or evaluated anyway
        "EXISTS (SELECT 1 FROM t) OR (TRUE OR 0)",  // inside a group
        "x = 1 AND (FALSE AND NOT 2)",              // through NOT
    };
    for (const std::string_view text : kUnchanged) {
        EXPECT_EQ(fold_constant_logic(text), text) << text;
    }
}

// A comparison with a NULL literal is NULL whatever its other side, which never runs: NULL in
// an AND list beside TRUE, in an OR list beside FALSE, and through NOT.
TEST(ConstantLogic, ComparisonsWithNullAreNull) {
    constexpr FoldCase kCases[] = {
        {"CAST(NULL AS INT) <= (SELECT count(*) FROM t WHERE t.a = o.a)", "CAST(NULL AS BOOLEAN)"},
        {"(SELECT max(a) FROM t) <> NULL::int", "CAST(NULL AS BOOLEAN)"},
        {"NULL = a OR FALSE", "CAST(NULL AS BOOLEAN)"},
        {"TRUE AND (NULL) > b", "CAST(NULL AS BOOLEAN)"},
        {"NOT (a > NULL)", "CAST(NULL AS BOOLEAN)"},
        {"NULL <> b AND FALSE", "FALSE"},
        {"NULL = b OR TRUE", "TRUE"},
        {"x = 1 AND NULL >= y", "x = 1 AND CAST(NULL AS BOOLEAN)"},
    };
    for (const FoldCase& c : kCases) {
        EXPECT_EQ(fold_constant_logic(c.text), c.folded) << c.text;
    }
    // Not strict, or not a comparison with NULL itself.
    constexpr std::string_view kUnchanged[] = {
        "NULL = x IS NULL",
        "NULL = ANY (a)",
        "a + NULL = b",
        "NULL IS DISTINCT FROM x",
        "CASE WHEN NULL = x THEN 1 END",
        "x || NULL",
        "coalesce(NULL, x) = 1",
        "x = 1 AND NULL",
    };
    for (const std::string_view text : kUnchanged) {
        EXPECT_EQ(fold_constant_logic(text), text) << text;
    }
    EXPECT_TRUE(never_holds("CAST(NULL AS INT) <= (SELECT count(*) FROM t)"));
    EXPECT_TRUE(never_holds("(NULL)"));
    EXPECT_TRUE(never_holds("x > 1 AND (NULL = y OR FALSE) AND x < 5"));
    EXPECT_FALSE(never_holds("NULL IS NULL"));
    EXPECT_FALSE(never_holds("x = NULL OR y"));
}

}  // namespace
}  // namespace kivdb::test
