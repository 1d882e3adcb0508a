// Table-driven checks of function calls evaluated without a row.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/table_store.h"
#include "expr/eval_expr.h"
#include "expr_fixture.h"

namespace kivdb::test {

struct FunctionCase {
    const char* expr;
    const char* expected;
};

inline std::string eval_alone(std::string_view text) { return eval_expr(text, {}, TableDef{}); }

inline void expect_values(std::initializer_list<FunctionCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(shown(eval_alone(c.expr)), c.expected) << "expression: " << c.expr;
    }
}

// Each expression yields an error text whose message contains the fragment.
inline void expect_errors(std::initializer_list<FunctionCase> cases) {
    for (const auto& c : cases) {
        const std::string v = eval_alone(c.expr);
        EXPECT_TRUE(v.starts_with("##ERR##") || v.starts_with("ERROR: "))
            << c.expr << " gave " << v;
        EXPECT_NE(v.find(c.expected), std::string::npos) << c.expr << " gave " << v;
    }
}

}  // namespace kivdb::test
