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
        {"a OR TRUE", "TRUE"},
        {"EXISTS (SELECT 1 FROM t) or (true)", "TRUE"},
        {"x AND y AND false", "FALSE"},
        {"(true) OR (EXISTS (SELECT 1 FROM t WHERE t.a = o.a))", "TRUE"},
        {"FALSE OR FALSE", "FALSE"},
        // A literal tested for NULL, through NOT and nested groups.
        {"(ref.e IS NOT NULL) OR ((63 is not NULL) OR (x))", "TRUE"},
        {"'x1' IS NULL AND EXISTS (SELECT 1 FROM t)", "FALSE"},
        {"NOT (TRUE OR x)", "FALSE"},
        {"NULL IS NULL OR x", "TRUE"},
        // Undecided lists keep their operands; decided groups inside them fold.
        {"x AND (y OR TRUE)", "x AND TRUE"},
        {"c = (a OR TRUE)", "c = (TRUE)"},
        {"CASE WHEN (b OR TRUE) THEN 1 END", "CASE WHEN (TRUE) THEN 1 END"},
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

}  // namespace
}  // namespace kivdb::test
