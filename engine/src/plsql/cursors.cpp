// Explicit cursors: OPEN, FETCH and CLOSE as statements, and the operations behind them.
// DBMS_SQL is not built yet and is refused as unsupported.
#include "core/scanners.h"
#include "core/statement.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "plsql/cursor_ops.h"
#include "plsql/plsql_handlers.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {
namespace {

QueryResult not_declared(const std::string& name) {
    return QueryResult::error("Cursor '" + name + "' is not declared", "34000");
}

QueryResult not_open(const std::string& name) {
    return QueryResult::error("Cursor '" + name + "' is not open", "24000");
}

QueryResult opened(const std::string& name) {
    return QueryResult::command("CURSOR " + name + " OPENED");
}

void keep_rows(ExplicitCursor& cursor, QueryResult& result) {
    cursor.columns = std::move(result.columns);
    cursor.rows = std::move(result.rows);
    cursor.position = 0;
    cursor.fetched = 0;
    cursor.has_fetched = false;
    cursor.last_found = false;
    cursor.is_open = true;
}

// The statement after its keyword: trimmed, trailing semicolons removed.
std::string_view operand(std::string_view text, std::size_t keyword_length) {
    if (text.size() <= keyword_length) return {};
    return trim(strip_trailing_semicolons(trim(text.substr(keyword_length))));
}

}  // namespace

void register_cursor(Engine& engine, const std::string& name, std::string query) {
    ExplicitCursor cursor;
    cursor.query = std::move(query);
    engine.cursors[name] = std::move(cursor);
}

QueryResult open_cursor_with_query(Engine& engine, const std::string& name, std::string query,
                                   std::string_view run_text) {
    QueryResult result = run_nested_statement(engine, run_text);
    if (!result.ok) {
        return QueryResult::error("OPEN " + name + ": query error: " + result.message,
                                  result.sqlstate);
    }
    ExplicitCursor& cursor = engine.cursors[name];
    cursor.query = std::move(query);
    keep_rows(cursor, result);
    return opened(name);
}

QueryResult open_declared_cursor(
    Engine& engine, const std::string& name,
    const std::function<std::string(std::string_view query)>& prepare) {
    const auto it = engine.cursors.find(name);
    if (it == engine.cursors.end()) return not_declared(name);
    if (it->second.is_open) {
        return QueryResult::error("Cursor '" + name + "' is already open", "42P03");
    }
    const std::string run_text = prepare(it->second.query);
    QueryResult result = run_nested_statement(engine, run_text);
    if (!result.ok)
        return QueryResult::error("OPEN " + name + ": " + result.message, result.sqlstate);
    // The query may have run statements that changed the catalog: look the cursor up again.
    const auto again = engine.cursors.find(name);
    if (again == engine.cursors.end()) return not_declared(name);
    keep_rows(again->second, result);
    return opened(name);
}

Result<std::optional<FetchedRow>> fetch_cursor_row(Engine& engine, const std::string& name) {
    const auto it = engine.cursors.find(name);
    if (it == engine.cursors.end()) return Error{"Cursor '" + name + "' is not declared"};
    ExplicitCursor& cursor = it->second;
    if (!cursor.is_open) return Error{"Cursor '" + name + "' is not open"};
    cursor.has_fetched = true;
    if (cursor.position >= cursor.rows.size()) {
        cursor.last_found = false;
        return std::optional<FetchedRow>();
    }
    FetchedRow row{cursor.rows[cursor.position++], &cursor.columns};
    cursor.last_found = true;
    ++cursor.fetched;
    return std::optional<FetchedRow>(std::move(row));
}

Status close_named_cursor(Engine& engine, const std::string& name) {
    const auto it = engine.cursors.find(name);
    if (it == engine.cursors.end()) return Error{"Cursor '" + name + "' is not declared"};
    if (!it->second.is_open) return Error{"Cursor '" + name + "' is not open"};
    ExplicitCursor& cursor = it->second;
    cursor.is_open = false;
    cursor.rows.clear();
    cursor.columns.clear();
    cursor.position = 0;
    cursor.fetched = 0;
    cursor.has_fetched = false;
    return ok_status();
}

QueryResult open_cursor_for(Engine& engine, std::string_view text) {
    const std::string_view rest = operand(text, 5);
    const std::string upper = to_upper_ascii(rest);
    if (const std::size_t f = upper.find(" FOR "); f != std::string::npos) {
        const std::string name = to_lower_ascii(trim(rest.substr(0, f)));
        const std::string query(trim(rest.substr(f + 5)));
        return open_cursor_with_query(engine, name, query, query);
    }
    const std::size_t blank = rest.find_first_of(" \t\r\n");
    const std::string name = to_lower_ascii(rest.substr(0, blank));
    return open_declared_cursor(engine, name,
                                [](std::string_view query) { return std::string(query); });
}

QueryResult fetch_cursor_into(Engine& engine, std::string_view text) {
    const std::string_view rest = operand(text, 6);
    const std::string upper = to_upper_ascii(rest);
    const std::size_t into = upper.find(" INTO ");
    if (into == std::string::npos || trim(rest.substr(0, into)).empty()) {
        return QueryResult::error("FETCH: missing INTO clause");
    }
    const std::string name = to_lower_ascii(trim(rest.substr(0, into)));
    std::vector<std::string> targets;
    for (std::string_view target : split_top_level(rest.substr(into + 6))) {
        targets.push_back(to_lower_ascii(target));
    }
    auto fetched = fetch_cursor_row(engine, name);
    if (!fetched) {
        return engine.cursors.count(name) == 0 ? not_declared(name) : not_open(name);
    }
    if (!fetched->has_value()) return QueryResult::command("FETCH 0");
    const ResultRow& cells = (*fetched)->cells;
    std::vector<ResultColumn> columns;
    ResultRow row;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        columns.push_back(ResultColumn{targets[i], 25, ValueType::Text});
        row.push_back(i < cells.size() ? cells[i] : std::string(kNullCell));
    }
    // The row travels with the tag only: the statement answers like a command.
    QueryResult result = QueryResult::command("FETCH 1", 1);
    result.columns = std::move(columns);
    result.rows.push_back(std::move(row));
    return result;
}

QueryResult close_cursor(Engine& engine, std::string_view text) {
    const std::string name = to_lower_ascii(operand(text, 6));
    if (const Status closed = close_named_cursor(engine, name); !closed) {
        return not_open(name);
    }
    return QueryResult::command("CURSOR " + name + " CLOSED");
}

bool is_cursor_name(const Engine& engine, std::string_view lower_name) {
    return engine.cursors.count(std::string(lower_name)) != 0;
}

QueryResult exec_dbms_sql(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
