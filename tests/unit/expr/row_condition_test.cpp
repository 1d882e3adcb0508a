// CHECK conditions over typed rows and the integer arithmetic of join select items.
#include "expr/row_condition.h"

#include <gtest/gtest.h>

#include <vector>

#include "expr_fixture.h"

namespace kivdb::test {
namespace {

TEST(RowCondition, ChecksLikeSql) {
    const TableDef table = sample_table();
    auto row = sample_row();  // id 7, name Bob, price 12.50, flag t, amount 2.5, note NULL
    // A CHECK fails only when the condition is false, so note > 'a' holds for the NULL note
    // because its result is unknown. AND binds tighter than OR: id = 1 OR (id = 7 AND name =
    // 'Bob') is true for this row, and the mirrored case after it is false.
    const struct {
        const char* condition;
        bool holds;
    } cases[] = {
        {"price > 0", true}, {"price > 20", false}, {"note > 'a'", true},
        {"(id >= 1) AND (id <= 10)", true}, {"id = 1 OR id = 7 AND name = 'Bob'", true},
        {"id = 1 OR name = 'Bob' AND id = 2", false}, {"name IN ('Bob', 'x')", true},
        {"name IN ('bob')", false}, {"name NOT IN ('x')", true}, {"name NOT IN ('Bob')", false},
        {"id BETWEEN 18 AND 65", false}, {"id BETWEEN 1 AND 65 AND flag", true},
        {"name = 'it''s'", false}, {"note IS NULL", true}, {"id > price", false},
        {"amount * 2 = 5", true}, {"NOT flag", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval_row_condition(c.condition, row, table), c.holds) << c.condition;
    }
    // Cell 1 is the name. The doubled quote in the condition stands for the single one in the
    // value.
    row[1] = Value::text_value("it's");
    EXPECT_TRUE(eval_row_condition("name = 'it''s'", row, table));
    // An unknown column is reported when the condition is compiled, before a row is looked at.
    EXPECT_FALSE(compile_row_condition("nosuch > 0", table).compile_error().empty());
}

TEST(RowArith, JoinItems) {
    const std::vector<Value> row = {Value::integer(2), Value::integer(3), Value::text_value("x"),
                                    Value::integer(INT64_MAX), Value::null()};
    // The last number of each entry is the cell's index in the row. The name x appears under both
    // a and b on purpose.
    const RowArithColumn columns[] = {{"a", "x", 0}, {"b", "y", 1}, {"b", "s", 2},
                                      {"b", "big", 3}, {"a", "n", 4}, {"b", "x", 1}};
    // A bare x takes the first matching entry, a's cell 0, while b.x picks cell 1. Operators of
    // equal rank run left to right on integers, so 2 * 3 / 4 is 6 / 4 = 1. Overflow comes back as
    // marked error text in the result, and division by zero as NULL.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"a.x + b.y", "5"}, {"a.x / 0", "NULL"}, {"a.x || '-' || b.y", "2-3"},
        {"10 - 3 - 2", "5"}, {"2 * 3 / 4", "1"}, {"big + 1", "##ERR##bigint out of range"},
        {"1.5", "NULL"}, {"(a.x + 1)", "NULL"}, {"x", "2"}, {"b.x", "3"}, {"n + 1", "NULL"},
        {"'it''s'", "it's"}, {"+5", "5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(eval_row_arith(c.expression, row, columns)), c.expected) << c.expression;
    }
}

}  // namespace
}  // namespace kivdb::test
