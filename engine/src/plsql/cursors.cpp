// Explicit cursors: OPEN, FETCH and CLOSE as statements, and the operations behind them.
#include <algorithm>

#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "plsql/cursor_ops.h"
#include "plsql/pl_expression.h"
#include "plsql/plsql_handlers.h"
#include "plsql/routine_calls.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {
namespace {

// Runs explicit cursors over rows held in memory: opening executes the query once and stores its
// whole result in the engine's cursor catalog, and fetches and moves only shift a position within
// those rows. The statement handlers parse their text, lower-case the name and hand over to the
// operations that procedural code shares. A cursor must be registered before a plain OPEN, open
// before a fetch or move, and closed before a plain OPEN runs it again. OPEN ... FOR needs none of
// this and replaces the rows of a cursor that is already open.
QueryResult not_declared(const std::string& name) {
    return QueryResult::error("Cursor '" + name + "' is not declared", "34000");
}

QueryResult not_open(const std::string& name) {
    return QueryResult::error("Cursor '" + name + "' is not open", "24000");
}

QueryResult opened(const std::string& name) {
    return QueryResult::command("CURSOR " + name + " OPENED");
}

// Called only once the query has succeeded, so a failed OPEN leaves earlier rows and flags as they
// were. The position and flags are reset together with the rows because they describe a place in
// them.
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
    // Text no longer than the keyword has no operand; the early return also keeps substr within
    // range. The lengths passed in count one blank after the keyword: 5 for OPEN, 6 for FETCH and
    // CLOSE.
    if (text.size() <= keyword_length) return {};
    return trim(strip_trailing_semicolons(trim(text.substr(keyword_length))));
}

// The declared query with the parameters as variables of a scope of their own, written in
// with the other visible variables as literals: an argument is always a value, never SQL.
Result<std::string> bind_cursor_query(PlRuntime& runtime, const std::string& name,
                                      const ExplicitCursor& cursor,
                                      std::vector<PlValue> arguments) {
    const std::vector<RoutineParam>& params = cursor.params;
    // Checked before the scope is pushed, so this return has nothing to pop.
    if (auto wrong = arity_error("cursor '" + name + "'", params, arguments.size())) {
        return Error{*wrong};
    }
    PlEnvironment& variables = runtime.variables();
    variables.push_scope();
    for (std::size_t i = 0; i < params.size(); ++i) {
        PlValue value;
        if (i < arguments.size()) {
            value = std::move(arguments[i]);
        } else if (params[i].default_text) {
            // A default is evaluated inside the new scope, after the parameters before it have
            // been declared there. With neither argument nor default the value stays as
            // constructed, which stands for NULL.
            std::optional<PlValue> evaluated = PlExpr(*params[i].default_text).eval(runtime);
            if (!evaluated) {
                // Each way out after push_scope must pop, or the parameters would stay visible to
                // the code that opened the cursor.
                variables.pop_scope();
                return Error{runtime.take_error().message};
            }
            value = std::move(*evaluated);
        }
        variables.declare(params[i].name, std::move(value));
    }
    // Must come before the pop: the parameters can be written in only while their scope exists.
    std::string text = runtime.substitute(cursor.query);
    variables.pop_scope();
    return text;
}

}  // namespace

void register_cursor(Engine& engine, const std::string& name, std::string query,
                     std::vector<RoutineParam> params) {
    ExplicitCursor cursor;
    cursor.query = std::move(query);
    cursor.params = std::move(params);
    engine.cursors[name] = std::move(cursor);
}

QueryResult open_cursor_with_query(Engine& engine, const std::string& name, std::string query,
                                   std::string_view run_text) {
    // The two arguments may be evaluated in either order, so run_text must not view storage that
    // the caller moved into query.
    return open_cursor_with_result(engine, name, std::move(query),
                                   run_nested_statement(engine, run_text));
}

QueryResult open_cursor_with_result(Engine& engine, const std::string& name, std::string query,
                                    QueryResult result) {
    if (!result.ok) {
        return QueryResult::error("OPEN " + name + ": query error: " + result.message,
                                  result.sqlstate);
    }
    // Creates the entry when the name is new, which is why OPEN ... FOR needs no declaration. It
    // is looked up only after the query has run, so a failed query adds no entry.
    ExplicitCursor& cursor = engine.cursors[name];
    cursor.query = std::move(query);
    keep_rows(cursor, result);
    return opened(name);
}

QueryResult open_declared_cursor(PlRuntime& runtime, const std::string& name,
                                 std::vector<PlValue> arguments) {
    Engine& engine = runtime.engine();
    const auto it = engine.cursors.find(name);
    if (it == engine.cursors.end()) return not_declared(name);
    if (it->second.is_open) {
        return QueryResult::error("Cursor '" + name + "' is already open", "42P03");
    }
    const Result<std::string> run_text =
        bind_cursor_query(runtime, name, it->second, std::move(arguments));
    if (!run_text) return QueryResult::error(run_text.error(), "42601");
    QueryResult result = run_nested_statement(engine, *run_text);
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
    // Set before the end is tested: a fetch that finds no row still counts as one, and %FOUND
    // turns from NULL to false.
    cursor.has_fetched = true;
    if (cursor.position >= cursor.rows.size()) {
        cursor.last_found = false;
        return std::optional<FetchedRow>();
    }
    // The cells are copied, but the columns pointer leads into the catalog entry: CLOSE empties
    // those columns and a new OPEN replaces them, so read them before either.
    FetchedRow row{cursor.rows[cursor.position++], &cursor.columns};
    cursor.last_found = true;
    ++cursor.fetched;
    return std::optional<FetchedRow>(std::move(row));
}

namespace {

// The position a move goes to, PostgreSQL's way: 0 stands before the first row, k on row k,
// n + 1 past the last of n rows.
std::int64_t target_position(std::string_view direction, std::int64_t at, std::int64_t n,
                             std::optional<std::int64_t> count) {
    // ALL becomes n + 1, enough to run off the end from any position: with 3 rows it counts as 4.
    const std::int64_t k = count.value_or(n + 1);
    const auto clamp = [&](std::int64_t p) { return std::clamp<std::int64_t>(p, 0, n + 1); };
    if (direction == "PRIOR") return clamp(at - 1);
    if (direction == "FIRST") return clamp(1);
    if (direction == "LAST") return n;
    // A negative count works back from the end: with 5 rows, -1 gives row 5, -5 gives row 1 and -6
    // gives 0, before the first.
    if (direction == "ABSOLUTE") return k >= 0 ? clamp(k) : clamp(n + 1 + k);
    if (direction == "RELATIVE") return clamp(at + k);
    if (direction == "BACKWARD") return count ? clamp(at - k) : 0;
    if (direction == "FORWARD") return count ? clamp(at + k) : n + 1;
    return clamp(at + 1);  // NEXT
}

// The rows a move from position `at` to `to` goes over, the row it lands on included.
std::uint64_t rows_passed(std::int64_t at, std::int64_t to, std::int64_t n) {
    // The row the move leaves is not counted. With 5 rows, going from 2 to 6 covers rows 3 to 5
    // and gives 3; going back from 4 to 2 covers rows 2 and 3 and gives 2. When both positions are
    // equal, last falls below first and the result is 0.
    const std::int64_t first = std::max<std::int64_t>(to > at ? at + 1 : to, 1);
    const std::int64_t last = std::min(to > at ? to : at - 1, n);
    return last >= first ? static_cast<std::uint64_t>(last - first + 1) : 0;
}

}  // namespace

Result<CursorMove> move_cursor(Engine& engine, const std::string& name, std::string_view direction,
                               std::optional<std::int64_t> count, bool no_scroll) {
    const auto it = engine.cursors.find(name);
    if (it == engine.cursors.end()) return Error{"Cursor '" + name + "' is not declared"};
    ExplicitCursor& cursor = it->second;
    if (!cursor.is_open) return Error{"Cursor '" + name + "' is not open"};
    const auto n = static_cast<std::int64_t>(cursor.rows.size());
    // The stored index of the next row doubles as the 1-based number of the current row: after one
    // fetch it is 1, and the cursor stands on row 1.
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(cursor.position, n + 1));
    const std::int64_t to = target_position(direction, at, n, count);
    // A move such as RELATIVE 0 lands on the same row again, which a NO SCROLL cursor refuses like
    // a step back. Staying before the first row or past the last is no such case.
    const bool on_row_again = to == at && at >= 1 && at <= n;
    // Refused before any field is written, so the cursor keeps its place and flags.
    if (no_scroll && (to < at || (on_row_again && direction != "NEXT"))) {
        return Error{"cursor can only scan forward"};
    }
    cursor.position = static_cast<std::uint64_t>(to);
    cursor.has_fetched = true;
    cursor.last_found = to >= 1 && to <= n;
    CursorMove move;
    if (cursor.last_found) {
        move.row = FetchedRow{cursor.rows[static_cast<std::size_t>(to - 1)], &cursor.columns};
        // Grows by one for a landing, however many rows the move went over.
        ++cursor.fetched;
    }
    // FORWARD and BACKWARD count the rows they pass, every other move the row it lands on.
    const bool counted = direction == "FORWARD" || direction == "BACKWARD";
    // From row 1 of 5, FORWARD 3 gives 3 while RELATIVE 3 gives 1, though both land on row 4.
    move.rows = counted ? rows_passed(at, to, n) : (cursor.last_found ? 1 : 0);
    return move;
}

Status close_named_cursor(Engine& engine, const std::string& name) {
    const auto it = engine.cursors.find(name);
    if (it == engine.cursors.end()) return Error{"Cursor '" + name + "' is not declared"};
    if (!it->second.is_open) return Error{"Cursor '" + name + "' is not open"};
    ExplicitCursor& cursor = it->second;
    // The entry stays in the catalog with its query and parameters, so the cursor can be opened
    // again without a new declaration.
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
    // Offsets found in the upper-cased copy hold for rest too, because changing ASCII case keeps
    // the length. The name and query are cut from rest, which leaves their own case intact until
    // the name is lowered.
    if (const std::size_t f = upper.find(" FOR "); f != std::string::npos) {
        const std::string name = to_lower_ascii(trim(rest.substr(0, f)));
        const std::string query(trim(rest.substr(f + 5)));
        return open_cursor_with_query(engine, name, query, query);
    }
    PlRuntime runtime(engine);
    // OPEN name(arguments): the arguments are constant expressions here.
    if (const std::optional<CallText> call = parse_call_text(rest);
        call && !call->unmatched && rest.find('(') != std::string_view::npos) {
        std::vector<PlValue> arguments;
        for (const std::string& arg : call->args) {
            // The first argument that fails ends the statement before the cursor is looked up, and
            // its own SQLSTATE is passed on.
            std::optional<PlValue> value = PlExpr(arg).eval(runtime);
            if (!value) {
                const PlRaised failed = runtime.take_error();
                return QueryResult::error(failed.message, failed.sqlstate);
            }
            arguments.push_back(std::move(*value));
        }
        return open_declared_cursor(runtime, to_lower_ascii(call->name), std::move(arguments));
    }
    // Without a blank the search gives npos, and substr then takes the whole operand as the name.
    const std::size_t blank = rest.find_first_of(" \t\r\n");
    return open_declared_cursor(runtime, to_lower_ascii(rest.substr(0, blank)), {});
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
        // The failed fetch carries only a message, so the catalog is asked again to choose the
        // SQLSTATE: 34000 for an undeclared name, 24000 for a closed cursor.
        return engine.cursors.count(name) == 0 ? not_declared(name) : not_open(name);
    }
    if (!fetched->has_value()) return QueryResult::command("FETCH 0");
    const ResultRow& cells = (*fetched)->cells;
    std::vector<ResultColumn> columns;
    ResultRow row;
    // The targets set the width of the row: with 3 targets and 2 cells the third becomes NULL, and
    // cells beyond the last target are dropped. Columns take the target names, not those of the
    // query.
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
    // Both failures, undeclared and not open, answer with 24000 here.
    if (const Status closed = close_named_cursor(engine, name); !closed) {
        return not_open(name);
    }
    return QueryResult::command("CURSOR " + name + " CLOSED");
}

// Catalog keys are lower case, so the caller must lower the name first. A closed cursor still
// counts, since its entry remains.
bool is_cursor_name(const Engine& engine, std::string_view lower_name) {
    return engine.cursors.count(std::string(lower_name)) != 0;
}

}  // namespace kivdb
