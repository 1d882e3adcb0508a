// DBMS_SQL: the statement, the entries and the numbered cursors they share.
#include "plsql/dbms_sql.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/null_cell.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "plsql/dynamic_sql.h"
#include "plsql/pl_expression.h"
#include "plsql/plsql_handlers.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {
namespace {

// Runs DBMS_SQL calls against cursors kept in engine.dbms_sql, which callers refer to by number. A
// call arrives as statement text, as a parsed call or with its values already computed, and all
// three paths meet in run_dbms_sql, which looks up the entry in kEntries and then the cursor. A
// cursor has to be opened and parsed before it can be executed. Executing stores the whole result
// in the cursor, and fetching only moves a position over those stored rows. Failures come back as
// error results with an SQLSTATE.
constexpr std::string_view kPrefix = "DBMS_SQL.";

QueryResult unsupported(std::string_view statement) {
    return QueryResult::error(
        "Unsupported DBMS_SQL operation: " + std::string(truncate_utf8(statement, 80)), "0A000");
}

// A cursor number: an integer from 0 to 4,294,967,295; anything else reads as 0, which never
// names a cursor.
std::uint32_t cursor_number(const std::vector<PlValue>& args) {
    if (args.empty()) return 0;
    const std::optional<std::int64_t> n = args[0].as_int();
    if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) return 0;
    return static_cast<std::uint32_t>(*n);
}

// A column position from 1; position 0, or one that is not a number, reads the first column.
std::size_t column_index(const std::vector<PlValue>& args) {
    // The result is zero-based, so position 3 gives index 2; a missing argument gives 0 as well.
    if (args.size() < 2) return 0;
    const std::optional<std::int64_t> p = args[1].as_int();
    return p && *p > 1 ? static_cast<std::size_t>(*p - 1) : 0;
}

// A placeholder name as BIND_VARIABLE takes it: with or without its ':', any case.
std::string placeholder_name(const PlValue& value) {
    // ":Dept" and "dept" both become "dept", the form in which replace_placeholders asks for a
    // name. A null name becomes the empty string.
    std::string name = value.is_null() ? std::string() : value.render();
    std::string_view trimmed = trim(name);
    if (trimmed.starts_with(':')) trimmed.remove_prefix(1);
    return to_lower_ascii(trimmed);
}

QueryResult open_cursor(Engine& engine) {
    DbmsSqlCatalog& catalog = engine.dbms_sql;
    if (catalog.cursors.size() >= kMaxDbmsSqlCursors) {
        return QueryResult::error(
            "DBMS_SQL: maximum open cursors exceeded (" + std::to_string(kMaxDbmsSqlCursors) + ")",
            "53000");
    }
    // The counter is checked before it is narrowed to 32 bits, so it cannot wrap round to a number
    // already handed out.
    if (catalog.next_number > std::numeric_limits<std::uint32_t>::max()) {
        return QueryResult::error("DBMS_SQL: no cursor numbers left", "53000");
    }
    const auto number = static_cast<std::uint32_t>(catalog.next_number++);
    catalog.cursors[number] = DbmsSqlCursor{};
    return QueryResult::single_int("DBMS_SQL.OPEN_CURSOR", number);
}

// Only stores the text: nothing is checked or run here, so a mistake in the SQL shows up at
// EXECUTE. A missing or null text is stored as empty and still counts as parsed.
QueryResult parse(DbmsSqlCursor& cursor, std::vector<PlValue>& args) {
    cursor.sql = args.size() > 1 && !args[1].is_null() ? args[1].render() : std::string();
    cursor.parsed = true;
    return QueryResult::command("DBMS_SQL.PARSE");
}

QueryResult bind_variable(DbmsSqlCursor& cursor, std::vector<PlValue>& args) {
    if (args.size() < 3) {
        return QueryResult::error("DBMS_SQL.BIND_VARIABLE: expects a cursor, a name and a value",
                                  "42601");
    }
    // Binding the same name again, in any case, replaces the earlier value. Whether the text uses
    // the name is not checked.
    cursor.binds[placeholder_name(args[1])] = std::move(args[2]);
    return QueryResult::command("DBMS_SQL.BIND_VARIABLE");
}

// Accepted so that calls written for the full sequence work; COLUMN_VALUE reads the stored rows
// without any definition.
QueryResult define_column(DbmsSqlCursor&, std::vector<PlValue>&) {
    return QueryResult::command("DBMS_SQL.DEFINE_COLUMN");
}

// Takes the number and not a reference, because the nested statement can itself run DBMS_SQL and
// remove the cursor.
QueryResult execute(Engine& engine, std::uint32_t number, std::vector<PlValue>&) {
    DbmsSqlCursor& cursor = engine.dbms_sql.cursors.at(number);
    if (!cursor.parsed) return QueryResult::error("DBMS_SQL.EXECUTE: cursor not parsed", "55000");
    // The old result is dropped before anything can fail below, so a failed run does not leave
    // earlier rows to be fetched.
    cursor.rows.clear();
    cursor.position = 0;
    bool unbound = false;
    const std::string sql = replace_placeholders(
        cursor.sql, [&](const std::string& name) -> std::optional<std::string> {
            // The name comes without its marker: ":1" and "$1" both ask for "1", so one bind under
            // "1" serves both.
            const auto bound = cursor.binds.find(name);
            if (bound == cursor.binds.end()) {
                // Returning nullopt leaves the placeholder in the text, so the flag is what stops
                // the incomplete text from being run.
                unbound = true;
                return std::nullopt;
            }
            return bound->second.sql_literal();
        });
    if (unbound) return QueryResult::error("not all variables bound", "07002");
    // From here on `cursor` may refer to an erased entry, so it must not be used again; the number
    // is looked up afresh.
    QueryResult result = run_nested_statement(engine, sql);
    if (!result.ok) return result;
    // The statement may have closed this very cursor.
    const auto still = engine.dbms_sql.cursors.find(number);
    if (still != engine.dbms_sql.cursors.end()) still->second.rows = std::move(result.rows);
    return QueryResult::single_int("DBMS_SQL.EXECUTE", static_cast<std::int64_t>(result.affected));
}

QueryResult fetch_rows(DbmsSqlCursor& cursor, std::vector<PlValue>&) {
    // position counts the rows fetched so far. With two rows the calls give 1, 1, 0, and position
    // stays at 2, so COLUMN_VALUE goes on reading the last row.
    const bool more = cursor.position < cursor.rows.size();
    if (more) ++cursor.position;
    return QueryResult::single_int("DBMS_SQL.FETCH_ROWS", more ? 1 : 0);
}

QueryResult column_value(DbmsSqlCursor& cursor, std::vector<PlValue>& args) {
    // The current row is the one before position: after the first fetch position is 1 and the row
    // is 0. Before any fetch the first row is read too.
    const std::uint64_t row = cursor.position == 0 ? 0 : cursor.position - 1;
    const std::size_t column = column_index(args);
    // A row or column outside the result gives the null cell, not an error.
    std::string cell(kNullCell);
    if (row < cursor.rows.size() && column < cursor.rows[row].size()) {
        cell = cursor.rows[row][column];
    }
    return QueryResult::single_text("DBMS_SQL.COLUMN_VALUE", std::move(cell));
}

using CursorEntry = QueryResult (*)(DbmsSqlCursor&, std::vector<PlValue>&);

struct Entry {
    std::string_view name;  // after "DBMS_SQL."
    CursorEntry run;        // null: OPEN_CURSOR, EXECUTE and CLOSE_CURSOR, run below
    bool gives_value;
};

// An entry with a null `run` needs its own branch in run_dbms_sql; without one the call at its end
// would go through a null pointer.
constexpr Entry kEntries[] = {
    {"OPEN_CURSOR", nullptr, true},
    {"PARSE", parse, false},
    {"BIND_VARIABLE", bind_variable, false},
    {"DEFINE_COLUMN", define_column, false},
    {"EXECUTE", nullptr, true},
    {"FETCH_ROWS", fetch_rows, true},
    {"COLUMN_VALUE", column_value, true},
    {"CLOSE_CURSOR", nullptr, false},
};

// The upper-cased copy is local, but the returned pointer refers to the static table and stays
// valid.
const Entry* find_entry(std::string_view name) {
    const std::string upper = to_upper_ascii(trim(name));
    if (!upper.starts_with(kPrefix)) return nullptr;
    const std::string_view entry = std::string_view(upper).substr(kPrefix.size());
    for (const Entry& e : kEntries) {
        if (e.name == entry) return &e;
    }
    return nullptr;
}

}  // namespace

bool is_dbms_sql_function(std::string_view name) {
    const Entry* entry = find_entry(name);
    return entry != nullptr && entry->gives_value;
}

bool is_dbms_sql_column_value(std::string_view name) {
    const Entry* entry = find_entry(name);
    return entry != nullptr && entry->name == "COLUMN_VALUE";
}

QueryResult run_dbms_sql(Engine& engine, std::string_view name, std::vector<PlValue> args,
                         std::string_view statement) {
    const Entry* entry = find_entry(name);
    if (entry == nullptr) return unsupported(statement);
    // Handled before the lookup because there is no cursor number to read yet.
    if (entry->name == "OPEN_CURSOR") return open_cursor(engine);
    const std::uint32_t number = cursor_number(args);
    const auto it = engine.dbms_sql.cursors.find(number);
    // Comes before the not-found check, so closing an unknown or already closed cursor succeeds.
    if (entry->name == "CLOSE_CURSOR") {
        if (it != engine.dbms_sql.cursors.end()) engine.dbms_sql.cursors.erase(it);
        return QueryResult::command("DBMS_SQL.CLOSE_CURSOR");
    }
    if (it == engine.dbms_sql.cursors.end()) {
        return QueryResult::error("DBMS_SQL: cursor " + std::to_string(number) + " not found",
                                  "34000");
    }
    if (entry->name == "EXECUTE") return execute(engine, number, args);
    // The iterator is still valid here: the entries reached through `run` change the cursor, not
    // the map.
    return entry->run(it->second, args);
}

QueryResult run_dbms_sql_call(PlRuntime& runtime, const CallText& call,
                              std::string_view statement) {
    const bool receives = is_dbms_sql_column_value(call.name);
    std::vector<PlValue> args;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        // The third argument names a receiving variable, so evaluating it would read its old value
        // for nothing. The column value travels back in the result.
        if (receives && i == 2) break;
        std::optional<PlValue> value = PlExpr(call.args[i]).eval(runtime);
        // The first argument that fails ends the call before the entry has run, so the cursor is
        // unchanged by it.
        if (!value) {
            const PlRaised failed = runtime.take_error();
            return QueryResult::error(failed.message, failed.sqlstate);
        }
        args.push_back(std::move(*value));
    }
    return run_dbms_sql(runtime.engine(), call.name, std::move(args), statement);
}

QueryResult exec_dbms_sql(Engine& engine, std::string_view text) {
    const std::string_view statement = trim(strip_trailing_semicolons(trim(text)));
    const std::optional<CallText> call = parse_call_text(statement);
    // A call with unmatched parentheses is treated like an unknown entry and gets one of the
    // errors below.
    const Entry* entry = call && !call->unmatched ? find_entry(call->name) : nullptr;
    // Every entry but OPEN_CURSOR takes a parenthesised argument list.
    const bool arguments = statement.find('(') != std::string_view::npos;
    if (entry == nullptr || (!arguments && entry->name != "OPEN_CURSOR")) {
        if (contains(to_upper_ascii(statement), "DBMS_SQL.PARSE")) {
            return QueryResult::error("DBMS_SQL.PARSE: invalid syntax", "42601");
        }
        return unsupported(statement);
    }
    PlRuntime runtime(engine);
    // `call` holds a value here, since `entry` can only be non-null when it does.
    return run_dbms_sql_call(runtime, *call, statement);
}

}  // namespace kivdb
