// The grouping sets a GROUP BY clause names, and GROUPING() values per set.
#include "query/grouping_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivdb::test {
namespace {

// "(a,b)(a)()" for the sets, each key by its text.
std::string shown(const GroupingSets& sets) {
    std::string out;
    for (const auto& set : sets.sets) {
        out += "(";
        // Each set holds indexes into sets.keys rather than texts, so a key used by several sets
        // is printed from its one stored spelling, and a set without keys prints as "()".
        for (std::size_t k = 0; k < set.size(); ++k) out += (k ? "," : "") + sets.keys[set[k]];
        out += ")";
    }
    return out;
}

struct SetsCase {
    std::vector<std::string> group_by;
    const char* expected;
};

TEST(GroupingSets, ExpandsEachFormInPostgresOrder) {
    // Separate GROUP BY items multiply: "a" with ROLLUP(b, c) pairs {a} with (b,c), (b) and (),
    // giving (a,b,c)(a,b)(a). Forms nested in GROUPING SETS are appended instead, so () comes out
    // twice there, once from ROLLUP(b) and once from CUBE(c). Equal sets are kept: in the last
    // case both prefixes of the ROLLUP shrink to the same single key, yet both remain.
    const SetsCase cases[] = {
        {{"ROLLUP(a, b)"}, "(a,b)(a)()"},
        {{"rollup (a, (b, c))"}, "(a,b,c)(a)()"},
        {{"CUBE(a, b)"}, "(a,b)(a)(b)()"},
        {{"CUBE(a, b, c)"}, "(a,b,c)(a,b)(a,c)(a)(b,c)(b)(c)()"},
        {{"GROUPING SETS ((a, b), (a), ())"}, "(a,b)(a)()"},
        {{"GROUPING SETS (a, ROLLUP(b), CUBE(c))"}, "(a)(b)()(c)()"},
        {{"a", "ROLLUP(b, c)"}, "(a,b,c)(a,b)(a)"},
        {{"ROLLUP(a)", "ROLLUP(b)"}, "(a,b)(a)(b)()"},
        {{"()"}, "()"},
        {{"a", "b"}, "(a,b)"},
        // One key however it is spelt; a key twice in one set is grouped by once.
        {{"ROLLUP(Upper( a ), upper(a))"}, "(Upper( a ))(Upper( a ))()"},
    };
    for (const SetsCase& c : cases) {
        const auto sets = parse_grouping_sets(c.group_by);
        ASSERT_TRUE(sets) << c.group_by[0] << ": " << sets.error();
        EXPECT_EQ(shown(*sets), c.expected) << c.group_by[0];
    }
}

TEST(GroupingSets, RefusesTooManySets) {
    const auto cube = parse_grouping_sets({"CUBE(a, b, c, d, e, f, g, h, i, j, k, l, m)"});
    ASSERT_FALSE(cube);
    EXPECT_EQ(cube.error(), "CUBE is limited to 12 elements");
    // Each CUBE is within the 12 elements allowed, but their sets multiply: 2^6 * 2^7 = 8192, over
    // 4096.
    const auto product =
        parse_grouping_sets({"CUBE(a, b, c, d, e, f)", "CUBE(g, h, i, j, k, l, m)"});
    ASSERT_FALSE(product);
    EXPECT_EQ(product.error(), "too many grouping sets present (maximum 4096)");
    // Twelve elements give 2^12 = 4096 sets, exactly the maximum, so both limits are inclusive.
    EXPECT_TRUE(parse_grouping_sets({"CUBE(a, b, c, d, e, f, g, h, i, j, k, l)"}));
}

TEST(GroupingSets, GroupingCallsReadTheirKeys) {
    const std::vector<std::string> keys = {"region", "item"};
    std::vector<std::vector<std::size_t>> calls;
    const auto text = extract_grouping_calls(
        "grouping(item, REGION) + GROUPING(region) - 'grouping(x)'", keys, calls);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "__grouping0 + __grouping1 - 'grouping(x)'");
    ASSERT_EQ(calls.size(), 2U);
    // The first argument is the highest bit, and a bit is set when its key is absent from the set.
    // For grouping(item, REGION), item is key 1 and region key 0, so the set {0} lacks item and
    // gives binary 10, which is 2.
    EXPECT_EQ(grouping_value(calls[0], {0, 1}), 0);
    EXPECT_EQ(grouping_value(calls[0], {0}), 2);
    EXPECT_EQ(grouping_value(calls[0], {1}), 1);
    EXPECT_EQ(grouping_value(calls[0], {}), 3);
    EXPECT_FALSE(extract_grouping_calls("grouping(qty)", keys, calls));
    EXPECT_TRUE(is_grouping_form("GROUPING SETS((a))"));
    // A form's name must be the whole word, so a column that merely starts with "rollup" is an
    // ordinary key.
    EXPECT_FALSE(is_grouping_form("rollup_total"));
    EXPECT_FALSE(is_grouping_form("(a, b)"));
}

}  // namespace
}  // namespace kivdb::test
