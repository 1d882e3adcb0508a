// Window values held compactly read back exactly as they were set, also once a text widens the
// column to Values.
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

TEST(WindowColumn, ValuesReadBackExactlyBeforeAndAfterWidening) {
    std::vector<Value> expected = mixed_values();
    WindowColumn column(expected.size() + 1);
    // Set out of order, as partitions write them.
    for (std::size_t r = expected.size(); r-- > 0;) column.set(r, expected[r]);
    expected.push_back(Value::null());
    expect_reads(column, expected);

    // An integer beside a double fits no compact cell: the column widens, keeping the rest.
    Value both = Value::bigint(7);
    both.float_val = 1.5;
    expected.back() = both;
    column.set(expected.size() - 1, both);
    expected[0] = Value::text_value("widened");
    column.set(0, expected[0]);
    expect_reads(column, expected);
}

TEST(WindowColumn, UnsetCellsReadAsNull) {
    WindowColumn column(2);
    column.set(1, Value::bigint(1));
    EXPECT_TRUE(column.view(0).is_null);
}

}  // namespace
}  // namespace kivdb::test
