// execute_sql_fast: the executor prefixes and the normal-form test in front of execute_sql.
#include "statement/execute_sql_fast.h"

#include "core/normal_form.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb {

namespace {

constexpr std::size_t kShortest = 10;

bool is_separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool has_executor_prefix(std::string_view sql) {
    if (sql.size() < kShortest) return false;
    if (istarts_with_ascii(sql, "UPDATE") || istarts_with_ascii(sql, "SELECT")) {
        // The size test above keeps index 6 in range; "SELECT(1+2)" has a parenthesis there, so it
        // takes the full road.
        return is_separator(sql[6]);
    }
    return istarts_with_ascii(sql, "INSERT");
}

QueryResult execute_sql_fast(Engine& engine, std::string_view sql) {
    // The normal-form road never offers a statement to modules, so a single registered one rules
    // it out; in_normal_form runs last, on texts that passed both other tests.
    if (!has_executor_prefix(sql) || !engine.module_registry.empty() || !in_normal_form(sql)) {
        return execute_sql(engine, sql);
    }
    return execute_normal_form(engine, sql);
}

}  // namespace kivdb
