// Recognising window calls and reading their definitions, frames and named windows.
#include "query/window_parse.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Checks how window calls are taken out of an expression. extract_window_calls returns the text
// with a placeholder such as __win0 for each call and appends the calls, with their arguments and
// window definitions, to a vector. parse_window_clause reads the named windows that such calls may
// refer to. Both return either a value or an error, so the tests check success before using the
// value.
struct FrameCase {
    const char* item;
    FrameUnit unit;
    BoundKind start;
    std::uint64_t start_offset;
    BoundKind end;
    std::uint64_t end_offset;
};

TEST(WindowParse, FramesAsWritten) {
    // Without a frame clause the frame is RANGE from the partition start to the current row. A
    // single bound sets only the start, so ROWS 3 PRECEDING ends at the current row. Bounds
    // without a count keep offset 0.
    const FrameCase cases[] = {
        {"SUM(x) OVER (ORDER BY id)", FrameUnit::Range, BoundKind::UnboundedPreceding, 0,
         BoundKind::CurrentRow, 0},
        {"SUM(x) OVER (ORDER BY id ROWS 3 PRECEDING)", FrameUnit::Rows, BoundKind::Preceding, 3,
         BoundKind::CurrentRow, 0},
        {"SUM(x) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN 2 PRECEDING AND 1 FOLLOWING)",
         FrameUnit::Rows, BoundKind::Preceding, 2, BoundKind::Following, 1},
        {"SUM(x) OVER (ORDER BY id range between current row and unbounded following)",
         FrameUnit::Range, BoundKind::CurrentRow, 0, BoundKind::UnboundedFollowing, 0},
    };
    for (const auto& c : cases) {
        // Starts empty for each case, so a single call is number 0 and the size check below holds.
        std::vector<WindowCall> calls;
        auto text = extract_window_calls(c.item, {}, calls);
        ASSERT_TRUE(text) << c.item << ": " << text.error();
        EXPECT_EQ(*text, "__win0") << c.item;
        ASSERT_EQ(calls.size(), 1u);
        const WindowFrame& f = calls[0].spec.frame;
        EXPECT_EQ(f.unit, c.unit) << c.item;
        EXPECT_EQ(f.start.kind, c.start) << c.item;
        EXPECT_EQ(f.start.offset, c.start_offset) << c.item;
        EXPECT_EQ(f.end.kind, c.end) << c.item;
        EXPECT_EQ(f.end.offset, c.end_offset) << c.item;
    }
}

TEST(WindowParse, CallsInsideExpressionsAndNamedWindows) {
    // v builds on w and adds an ordering. w itself must stay unordered, which the checks on the
    // first call confirm.
    auto named = parse_window_clause("w AS (PARTITION BY dept), v AS (w ORDER BY salary DESC)");
    ASSERT_TRUE(named) << named.error();
    std::vector<WindowCall> calls;
    auto text = extract_window_calls(
        "100 * salary / SUM(salary) OVER w + RANK() OVER (v) - LAG(x, 2, 'a,b') OVER ()", *named,
        calls);
    ASSERT_TRUE(text) << text.error();
    // Placeholders are numbered from left to right and match positions in calls; the rest of the
    // expression stays as written.
    EXPECT_EQ(*text, "100 * salary / __win0 + __win1 - __win2");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].spec.partition, std::vector<std::string>{"dept"});
    EXPECT_TRUE(calls[0].spec.order.empty());
    EXPECT_EQ(calls[1].spec.order.size(), 1u);
    EXPECT_TRUE(calls[1].spec.order[0].descending);
    // The comma inside the quoted argument must not split it, so LAG has three arguments, not
    // four.
    EXPECT_EQ(calls[2].arguments, (std::vector<std::string>{"x", "2", "'a,b'"}));
    // A call inside a subquery belongs to the subquery.
    std::vector<WindowCall> none;
    auto inner = extract_window_calls("(SELECT ROW_NUMBER() OVER () FROM t)", {}, none);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(none.empty());
}

TEST(WindowParse, ErrorsName) {
    const std::pair<const char*, const char*> cases[] = {
        {"COUNT(DISTINCT x) OVER ()", "DISTINCT is not implemented for window functions"},
        {"LOWER(x) OVER ()", "not a window function"},
        {"ROW_NUMBER() OVER w", "window \"w\" does not exist"},
        {"NTILE() OVER ()", "takes 1 arguments"},
        {"SUM(x) OVER (ROWS BETWEEN UNBOUNDED FOLLOWING AND CURRENT ROW)",
         "frame start cannot be UNBOUNDED FOLLOWING"},
        {"SUM(x) OVER (ROWS BETWEEN CURRENT ROW AND UNBOUNDED PRECEDING)",
         "frame end cannot be UNBOUNDED PRECEDING"},
        {"SUM(x) OVER (ROWS BETWEEN CURRENT ROW AND 1 PRECEDING)",
         "frame starting from current row cannot have preceding rows"},
        {"SUM(x) OVER (ROWS -1 PRECEDING)", "non-negative integer"},
        {"SUM(x) OVER (ORDER BY id RANGE 2 PRECEDING)", "RANGE with offset"},
        {"SUM(SUM(x) OVER ()) OVER ()", "cannot be nested"},
    };
    for (const auto& [item, message] : cases) {
        std::vector<WindowCall> calls;
        auto text = extract_window_calls(item, {}, calls);
        ASSERT_FALSE(text) << item;
        // The expected text is only a fragment of the message, so wording around it can change
        // without breaking the case.
        EXPECT_NE(text.error().find(message), std::string::npos) << item << ": " << text.error();
    }
    // A window that has its own frame cannot be the base of another, and a name may be defined
    // only once in a clause.
    EXPECT_FALSE(parse_window_clause("w AS (ORDER BY a ROWS 1 PRECEDING), v AS (w)"));
    EXPECT_FALSE(parse_window_clause("w AS (ORDER BY a), w AS (ORDER BY b)"));
}

}  // namespace
}  // namespace kivdb::test
