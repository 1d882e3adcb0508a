// JSON aggregate elements and column-position searches.
#include "expr/value_services.h"

#include <gtest/gtest.h>

#include "expr_fixture.h"

namespace kivdb::test {
namespace {

TEST(ValueServices, JsonAggregateElements) {
    // One row list with a single slot, whose six cells each take a different path to an element.
    std::vector<RowList> rows(1);
    rows[0].push_back(RowSlot{{Value::text_value("abc"), Value::text_value("say \"hi\""),
                               Value::integer(5), Value::text_value("[1,2]"), Value::null(),
                               Value::boolean(true)},
                              true});
    // Plain text is quoted, while a number and text that is already a JSON array go in bare. A
    // NULL cell gives no text at all, which the caller can tell apart from an empty element.
    const struct {
        std::size_t column;
        std::optional<std::string> expected;
    } cases[] = {
        {0, "\"abc\""}, {1, "\"say \"hi\"\""}, {2, "5"}, {3, "[1,2]"}, {4, std::nullopt},
        {5, "\"t\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_agg_element_text(rows, 0, 0, c.column), c.expected) << c.column;
    }
}

TEST(ValueServices, ColumnPositions) {
    TableDef table = sample_table();
    // The mixed-case name makes sure that the lookup ignores case on both sides.
    table.columns[1].name = "Name";
    EXPECT_EQ(unpivot_column_position(table, "NAME"), 1u);
    // A prefix of a column name is not a match.
    EXPECT_EQ(unpivot_column_position(table, "nam"), std::nullopt);
    // The first table has no columns, so the same name must be found in table 1 and not in table
    // 0; a search that ignored the index would fail one of the two checks.
    const std::vector<TableDef> tables = {TableDef{}, table};
    EXPECT_EQ(table_column_position_trimmed(tables, 1, " name "), 1u);
    EXPECT_EQ(table_column_position_trimmed(tables, 0, "name"), std::nullopt);
}

}  // namespace
}  // namespace kivdb::test
