// Operations on the engine's explicit cursors, shared by the cursor statements and procedural
// code. Each takes the engine (the caller holds the engine lock) and a lower-case name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "plsql/pl_ast.h"

namespace kivdb {

class Engine;

// The declared "type" of a cursor declared NO SCROLL (PlDeclaration::type).
inline constexpr std::string_view kNoScroll = "NO SCROLL";

class PlRuntime;
class PlValue;

// Puts a closed cursor with `query` and its parameters under `name`, replacing any cursor of
// that name.
void register_cursor(Engine& engine, const std::string& name, std::string query,
                     std::vector<RoutineParam> params = {});

// OPEN name FOR query: runs `run_text` (the query as it is to run) and keeps its rows; the
// cursor's query becomes `query`. Fails with "OPEN {}: query error: {}"; the catalog is then
// unchanged.
QueryResult open_cursor_with_query(Engine& engine, const std::string& name, std::string query,
                                   std::string_view run_text);
// As open_cursor_with_query, with the query already run: its result is `result`.
QueryResult open_cursor_with_result(Engine& engine, const std::string& name, std::string query,
                                    QueryResult result);
// OPEN name [(arguments)]: runs the declared query with the argument values bound to its
// parameters (missing trailing ones take their DEFAULT, else NULL) and the variables of
// `runtime` written in, all as literals. Fails with "Cursor '{}' is not declared", "Cursor '{}'
// is already open", "cursor '{}' expects {} argument(s), got {}" or "OPEN {}: {}".
QueryResult open_declared_cursor(PlRuntime& runtime, const std::string& name,
                                 std::vector<PlValue> arguments);

// A fetched row and the names of its columns.
struct FetchedRow {
    ResultRow cells;
    const std::vector<ResultColumn>* columns = nullptr;
};

// The cursor's next row, or nullopt past the last one. Fails with "Cursor '{}' is not
// declared" or "Cursor '{}' is not open".
Result<std::optional<FetchedRow>> fetch_cursor_row(Engine& engine, const std::string& name);

// Where a FETCH or MOVE leaves a cursor: the row it then stands on (nullopt before the first
// or past the last) and how many rows the move went over (PostgreSQL's count for MOVE, which
// sets FOUND).
struct CursorMove {
    std::optional<FetchedRow> row;
    std::uint64_t rows = 0;
};

// Moves the cursor as FETCH or MOVE `direction` (NEXT, PRIOR, FIRST, LAST, ABSOLUTE, RELATIVE,
// FORWARD, BACKWARD) with `count` does in PostgreSQL, over the rows kept at OPEN; nullopt count
// is ALL. Fails as fetch_cursor_row, and with "cursor can only scan forward" for a move back on
// a cursor declared NO SCROLL (`no_scroll`).
Result<CursorMove> move_cursor(Engine& engine, const std::string& name, std::string_view direction,
                               std::optional<std::int64_t> count, bool no_scroll);

// CLOSE: fails with "Cursor '{}' is not open" (or not declared).
Status close_named_cursor(Engine& engine, const std::string& name);

}  // namespace kivdb
