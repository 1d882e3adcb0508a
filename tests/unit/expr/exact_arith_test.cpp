// Exact arithmetic computed on coefficients must give what the text evaluation gives, digit for
// digit and at the same scale, and leave every other expression to it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "expr/eval_expr.h"
#include "expr/exact_arith.h"
#include "expr_fixture.h"

namespace kivdb::test {
namespace {

// t(id INTEGER, name TEXT, price NUMERIC, flag BOOLEAN, amount DOUBLE PRECISION, note TEXT,
//   big BIGINT)
TableDef wide_table() {
    TableDef table = sample_table();
    add_column(table, "big", ValueType::BigInt, ConstraintKind::None);
    return table;
}

std::vector<std::vector<Value>> sample_rows() {
    const auto row = [](Value id, Value price, Value big) {
        std::vector<Value> r = sample_row();
        r[0] = std::move(id);
        r[2] = std::move(price);
        r.push_back(std::move(big));
        return r;
    };
    return {
        row(Value::integer(7), Value::numeric_scaled(1250, 2), Value::bigint(3)),
        row(Value::integer(-3), Value::numeric_scaled(-5, 3), Value::bigint(INT64_MAX)),
        row(Value::integer(0), Value::numeric_scaled(15, 0), Value::bigint(INT64_MIN)),
        row(Value::integer(2), Value::numeric_scaled(INT64_MAX, 4), Value::bigint(-1)),
        row(Value::integer(5), Value::numeric_scaled(1, 30), Value::bigint(10)),
        row(Value::integer(5), numeric_value(*Decimal::parse("123456789012345678901234.5")),
            Value::bigint(2)),
        row(Value::null(), Value::numeric_scaled(99, 1), Value::null()),
        row(Value::integer(1), Value::null(), Value::bigint(1)),
    };
}

TEST(ExactArith, AgreesWithTheTextEvaluation) {
    const TableDef table = wide_table();
    const char* const expressions[] = {
        "price * id",     "price * big",        "id * price + big", "price - 1.255",
        "-price",         "price * price * big", "big * 2.5 - id",   "(price + 1) * (id * 0.5)",
        "price + big",    "1.5 * 2 + price",
    };
    for (const auto& row : sample_rows()) {
        for (const char* text : expressions) {
            const std::optional<ExactArith> e = ExactArith::compile(text, table);
            ASSERT_TRUE(e) << text;
            const std::optional<Value> exact = e->eval(row, table);
            if (!exact) continue;  // left to the text evaluation, which answers as it always has
            EXPECT_EQ(shown(value_to_text(*exact)), shown(eval_expr(text, row, table)))
                << text << " over price " << value_to_text(row[2]);
        }
    }
}

TEST(ExactArith, TakesOnlyDecimalChains) {
    const TableDef table = wide_table();
    const std::vector<Value> row = sample_rows().front();
    const auto exact = [&](const char* text) -> std::optional<Value> {
        const std::optional<ExactArith> e = ExactArith::compile(text, table);
        return e ? e->eval(row, table) : std::nullopt;
    };
    // Typed: a NUMERIC and integer chain of + - *, at PostgreSQL's scales.
    ASSERT_TRUE(exact("price * id"));
    EXPECT_EQ(*exact("price * id"), Value::numeric_scaled(8750, 2));
    EXPECT_EQ(*exact("price * 1.50 + big"), Value::numeric_scaled(217500, 4));
    EXPECT_TRUE(exact("note::INT * price") == std::nullopt);
    // Integer-only chains keep their range checks, and the rest keeps its own evaluation.
    for (const char* other : {"id * big", "price / id", "price * amount", "price % 2", "price",
                              "price || 'x'", "price * '1e3'", "price * abs(id)"}) {
        EXPECT_EQ(exact(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace kivdb::test
