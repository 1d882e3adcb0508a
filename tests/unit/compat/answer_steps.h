// Runs statements on an engine in order and checks each answer: a command tag, or the error
// message of a refused statement.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

struct AnswerStep {
    std::string_view sql;
    std::string_view answer;  // the tag; for a refusal the error message
    bool ok = true;
};

inline void expect_answers(Engine& engine, std::span<const AnswerStep> steps) {
    for (const AnswerStep& step : steps) {
        const QueryResult result = execute_sql(engine, step.sql);
        EXPECT_EQ(result.ok, step.ok) << step.sql << ": " << result.message;
        EXPECT_EQ(result.message, step.answer) << step.sql;
    }
}

// The cell of the first row and column of a one-value answer; "" when there is none.
inline std::string first_cell(Engine& engine, std::string_view sql) {
    const QueryResult result = execute_sql(engine, sql);
    if (!result.ok || result.rows.empty() || result.rows[0].empty()) return "";
    return result.rows[0][0];
}

// Runs statements that must all succeed.
inline void run_steps_ok(Engine& engine, std::initializer_list<std::string_view> statements) {
    for (std::string_view sql : statements) {
        const QueryResult result = execute_sql(engine, sql);
        ASSERT_TRUE(result.ok) << sql << ": " << result.message;
    }
}

}  // namespace kivdb::test
