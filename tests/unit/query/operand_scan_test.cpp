// How far the operand beside a parameter reaches in a statement's text.
#include "query/operand_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "core/keywords.h"

namespace kivdb::test {
namespace {

// The text is written with "@" where the scan starts; the marker is removed before scanning.
struct OperandCase {
    const char* text;
    // Arithmetic runs through operators to the whole expression, while Primary stops at the
    // nearest operand: before the same marker, "price * qty" against "qty".
    OperandReach reach;
    const char* expected;
};

std::string scanned(const OperandCase& c, bool ending) {
    std::string text = c.text;
    // Every case needs its marker: without one, find gives npos and the erase below throws.
    const std::size_t at = text.find('@');
    text.erase(at, 1);
    // The copy is made after the marker is gone, so that at is the same offset in u and in text.
    // The span found in u is then cut from text, which needs the two to agree position by
    // position.
    const std::string u = recognition_copy(text);
    const TextSpan span =
        ending ? operand_ending_at(u, at, c.reach) : operand_starting_at(u, at, c.reach);
    return text.substr(span.begin, span.end - span.begin);
}

TEST(OperandScan, ReachesBackToTheComparisonOrKeyword) {
    // An unclosed parenthesis or a comma at the operand's own level ends the scan, but the comma
    // inside 'x, y' does not. With no operand before the marker the span is empty.
    const OperandCase cases[] = {
        {"WHERE price * qty @> $1", OperandReach::Arithmetic, "price * qty"},
        {"WHERE price * qty @> $1", OperandReach::Primary, "qty"},
        {"HAVING count(*) @> $1", OperandReach::Arithmetic, "count(*)"},
        {"WHERE a = 1 AND o.\"Qty\"::numeric @< $1", OperandReach::Arithmetic, "o.\"Qty\"::numeric"},
        {"WHERE (qty + 1) * 2 @= $1", OperandReach::Arithmetic, "(qty + 1) * 2"},
        {"WHERE f(a, b @= $1)", OperandReach::Arithmetic, "b"},
        {"WHERE note || 'x, y' @= $1", OperandReach::Arithmetic, "note || 'x, y'"},
        {"SET a = 1, b @= $1", OperandReach::Arithmetic, "b"},
        {"WHERE x = @$1", OperandReach::Arithmetic, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(scanned(c, true), c.expected) << c.text;
}

TEST(OperandScan, ReachesForwardToTheNextClause) {
    // A leading minus belongs to the operand, and commas or keywords inside its parentheses do not
    // end it.
    const OperandCase cases[] = {
        {"$1 *@ 2 > price", OperandReach::Primary, "2"},
        {"$1 =@ lower(note) AND id = 2", OperandReach::Arithmetic, "lower(note)"},
        {"$1 <@ -qty + 1 ORDER BY 1", OperandReach::Arithmetic, "-qty + 1"},
        {"$1 =@ (SELECT max(id) FROM t) LIMIT 3", OperandReach::Arithmetic,
         "(SELECT max(id) FROM t)"},
        {"$1 =@ E'it''s' THEN 1", OperandReach::Arithmetic, "E'it''s'"},
        {"$1 IN@ (1, 2), 3", OperandReach::Primary, "(1, 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(scanned(c, false), c.expected) << c.text;
}

TEST(OperandScan, FindsTheEnclosingParenthesis) {
    const std::string u = recognition_copy("x IN (f(1), ')', $1)");
    // Going back from $, the quoted ')' must not count and f(1) is a closed pair, so the
    // parenthesis after IN is the answer.
    EXPECT_EQ(enclosing_paren(u, u.find('$')), u.find('('));
    EXPECT_EQ(enclosing_paren(u, 1), std::string_view::npos);
}

}  // namespace
}  // namespace kivdb::test
