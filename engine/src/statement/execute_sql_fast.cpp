// execute_sql_fast: the executor prefixes and the normal-form test in front of execute_sql.
#include "statement/execute_sql_fast.h"

#include "core/text_util.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb {

namespace {

constexpr std::size_t kShortest = 10;

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Anything normalisation rewrites, or may rewrite, sends the text down the full road: control
// characters, comments, casts, dollar quotes, IN lists (a subquery is expanded), surrounding
// blanks and semicolons. Looked for anywhere, literals included: a false alarm costs only the
// full road.
bool in_normal_form(std::string_view sql) {
    constexpr std::string_view kRewritten[] = {"--", "/*", "::", "$$"};
    for (const char c : sql) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    for (const std::string_view mark : kRewritten) {
        if (sql.find(mark) != std::string_view::npos) return false;
    }
    const char last = sql.back();
    return last != ';' && last != ' ' && ifind_ascii(sql, " IN (") == std::string_view::npos;
}

}  // namespace

bool has_executor_prefix(std::string_view sql) {
    if (sql.size() < kShortest) return false;
    if (istarts_with_ascii(sql, "UPDATE") || istarts_with_ascii(sql, "SELECT")) {
        return is_separator(sql[6]);
    }
    return istarts_with_ascii(sql, "INSERT");
}

QueryResult execute_sql_fast(Engine& engine, std::string_view sql) {
    if (!has_executor_prefix(sql) || !engine.module_registry.empty() || !in_normal_form(sql)) {
        return execute_sql(engine, sql);
    }
    return execute_normal_form(engine, sql);
}

}  // namespace kivdb
