// Result formatting, layouts of expected output, sort modes, hashing and MD5.
#include "slt_runner/results.h"

#include <gtest/gtest.h>

#include "core/null_cell.h"
#include "crypto/md5.h"

namespace kivdb::test {
namespace {

TEST(SltResults, FormatsCellsByColumnType) {
    struct Case {
        const char* raw;
        char type;
        const char* shown;
    };
    const Case cases[] = {
        {"42", 'I', "42"},
        {"-7", 'I', "-7"},
        {"007", 'I', "7"},
        {"2.9", 'I', "2"},
        {"-2.9", 'I', "-2"},
        {"1e3", 'I', "1000"},
        {"abc", 'I', "abc"},
        {"1e300", 'I', "1e300"},
        {kNullCell.data(), 'I', "NULL"},
        {"", 'I', "(empty)"},
        {"1.5", 'R', "1.500"},
        {"2", 'R', "2.000"},
        {"-0.0004", 'R', "-0.000"},
        {"0.12345", 'R', "0.123"},
        {"NaN", 'R', "NaN"},
        {kNullCell.data(), 'R', "NULL"},
        {"hello world", 'T', "hello world"},
        {"", 'T', "(empty)"},
        {kNullCell.data(), 'T', "NULL"},
        {"NULL", 'T', "'NULL'"},
        {"a\tb\nc", 'T', "a@b@c"},
        {"héllo", 'T', "héllo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_cell(c.raw, c.type), c.shown) << c.raw << " as " << c.type;
    }
    EXPECT_EQ(format_rows({{"1", "2.5", "x", "extra"}}, "IRT"),
              (Rows{{"1", "2.500", "x", "extra"}}));
}

TEST(SltResults, ReadsTheThreeLayoutsOfExpectedOutput) {
    // Tabs separate cells whatever the spaces inside them.
    EXPECT_EQ(expected_rows({"1\ta b", "2\tc"}, 2), (Rows{{"1", "a b"}, {"2", "c"}}));
    // Single spaces separate cells when every line has exactly one cell per column.
    EXPECT_EQ(expected_rows({"1 x", "2 y"}, 2), (Rows{{"1", "x"}, {"2", "y"}}));
    // Otherwise one value per line, as the classic corpus writes it.
    EXPECT_EQ(expected_rows({"1", "2", "3", "4"}, 2), (Rows{{"1", "2"}, {"3", "4"}}));
    EXPECT_EQ(expected_rows({"1", "a b", "2", "c"}, 2), (Rows{{"1", "a b"}, {"2", "c"}}));
    // A one-column query keeps spaces inside its values.
    EXPECT_EQ(expected_rows({"a b"}, 1), (Rows{{"a b"}}));
    // Lines may mix the two separators; a text with spaces needs the tab.
    EXPECT_EQ(expected_rows({"1 x", "2\ta b"}, 2), (Rows{{"1", "x"}, {"2", "a b"}}));
    // A one-column tabbed line is still one value.
    EXPECT_EQ(expected_rows({"a\tb"}, 1), (Rows{{"a\tb"}}));
    // Doubled spaces are not a separator.
    EXPECT_EQ(expected_rows({"a  b", "c"}, 2), (Rows{{"a  b", "c"}}));
}

TEST(SltResults, SortModesOrderRowsOrValues) {
    const Rows rows = {{"3", "a"}, {"1", "z"}, {"2", "b"}};
    EXPECT_EQ(ordered_values(rows, SortMode::NoSort),
              (std::vector<std::string>{"3", "a", "1", "z", "2", "b"}));
    EXPECT_EQ(ordered_values(rows, SortMode::RowSort),
              (std::vector<std::string>{"1", "z", "2", "b", "3", "a"}));
    EXPECT_EQ(ordered_values(rows, SortMode::ValueSort),
              (std::vector<std::string>{"1", "2", "3", "a", "b", "z"}));
}

TEST(SltResults, HashesValuesWithALineFeedAfterEach) {
    EXPECT_EQ(hash_values({"1", "2"}), md5_hex("1\n2\n"));
}

QueryRecord query(std::string types, SortMode sort, std::vector<std::string> expected) {
    QueryRecord q;
    q.types = std::move(types);
    q.sort = sort;
    q.sql = "SELECT";
    q.expected_lines = std::move(expected);
    return q;
}

TEST(SltResults, ComparesAgainstRowsAndHashes) {
    const Rows actual = {{"2", "b"}, {"1", "a"}};
    EXPECT_FALSE(compare_query(query("IT", SortMode::RowSort, {"1 a", "2 b"}), actual, 0));
    EXPECT_FALSE(compare_query(query("IT", SortMode::NoSort, {"2", "b", "1", "a"}), actual, 0));
    EXPECT_FALSE(compare_query(query("IT", SortMode::ValueSort, {"1", "2", "a", "b"}), actual, 0));

    const auto wrong = compare_query(query("IT", SortMode::NoSort, {"1 a", "2 b"}), actual, 0);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(*wrong, "  expected:\n    1 a\n    2 b\n  actual:\n    2\tb\n    1\ta\n");

    QueryRecord hashed = query("IT", SortMode::RowSort, {});
    hashed.expected_hash = ExpectedHash{4, md5_hex("1\na\n2\nb\n")};
    EXPECT_FALSE(compare_query(hashed, actual, 0));
    hashed.expected_hash->value_count = 5;
    const auto miscounted = compare_query(hashed, actual, 0);
    ASSERT_TRUE(miscounted);
    EXPECT_NE(miscounted->find("4 values hashing to " + md5_hex("1\na\n2\nb\n")),
              std::string::npos);

    // Values of as many words as there are columns, one a line, still match their one row.
    const Rows texts = {{"t1 x", "t2 y"}};
    EXPECT_FALSE(compare_query(query("TT", SortMode::ValueSort, {"t2 y", "t1 x"}), texts, 0));
    EXPECT_FALSE(compare_query(query("TT", SortMode::NoSort, {"t1 row", "2 x"}),
                               {{"t1", "row"}, {"2", "x"}}, 0));

    // Empty expectation against empty result.
    EXPECT_FALSE(compare_query(query("I", SortMode::NoSort, {}), {}, 0));
    EXPECT_TRUE(compare_query(query("I", SortMode::NoSort, {}), {{"1"}}, 0));
}

}  // namespace
}  // namespace kivdb::test
