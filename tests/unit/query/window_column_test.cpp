// Window values read back exactly as they were set, whether a compact cell holds them or they
// are kept aside (a text, an integer beside a double).
#include "query/window_column.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivdb::test {
namespace {

std::vector<Value> mixed_values() {
    return {
        Value::bigint(-3),
        Value::integer(42),
        Value::null(),
        Value::numeric_scaled(5031, 1),
        Value::float_value(-0.0),
        Value::float_value(0.25),
        Value::typed_int(19000, ValueType::Date),
        Value::text_value(""),
    };
}

void expect_reads(const WindowColumn& column, const std::vector<Value>& values) {
    ASSERT_EQ(column.size(), values.size());
    for (std::size_t r = 0; r < values.size(); ++r) {
        EXPECT_EQ(column.view(r).to_value(), values[r]) << "row " << r;
    }
}

TEST(WindowColumn, ValuesReadBackExactlyWhereverTheyAreHeld) {
    std::vector<Value> expected = mixed_values();
    WindowColumn column(expected.size() + 1);
    // Set out of order, as partitions write them.
    for (std::size_t r = expected.size(); r-- > 0;) column.set(r, expected[r]);
    expected.push_back(Value::null());
    expect_reads(column, expected);

    // An integer beside a double fits no compact cell: it is kept aside, the rest stay.
    Value both = Value::bigint(7);
    both.float_val = 1.5;
    expected.back() = both;
    column.set(expected.size() - 1, both);
    expected[1] = Value::text_value("aside");
    column.set(1, expected[1]);
    expect_reads(column, expected);
}

TEST(WindowColumn, CellsSetInPlaceReadBackAsTheirValues) {
    const std::vector<Value> expected = mixed_values();
    WindowColumn column(expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) column.set(r, CellView::of(expected[r]));
    expect_reads(column, expected);
}

TEST(WindowColumn, UnsetCellsReadAsNull) {
    WindowColumn column(2);
    column.set(1, Value::bigint(1));
    EXPECT_TRUE(column.view(0).is_null);
}

}  // namespace
}  // namespace kivdb::test
