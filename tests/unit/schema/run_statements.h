// Runs a list of statements on an engine, failing the test at the first one that fails.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

inline void run_all(Engine& engine, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
        const QueryResult r = execute_sql(engine, sql);
        ASSERT_TRUE(r.ok) << sql << ": " << r.message;
    }
}

}  // namespace kivdb::test
