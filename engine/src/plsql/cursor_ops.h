// Operations on the engine's explicit cursors, shared by the cursor statements and procedural
// code. Each takes the engine (the caller holds the engine lock) and a lower-case name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"

namespace kivdb {

class Engine;

// Puts a closed cursor with `query` under `name`, replacing any cursor of that name.
void register_cursor(Engine& engine, const std::string& name, std::string query);

// OPEN name FOR query: runs `run_text` (the query as it is to run) and keeps its rows; the
// cursor's query becomes `query`. Fails with "OPEN {}: query error: {}"; the catalog is then
// unchanged.
QueryResult open_cursor_with_query(Engine& engine, const std::string& name, std::string query,
                                   std::string_view run_text);
// OPEN name: runs the declared query through `prepare` (which may write values into it).
// Fails with "Cursor '{}' is not declared", "Cursor '{}' is already open" or "OPEN {}: {}".
QueryResult open_declared_cursor(Engine& engine, const std::string& name,
                                 const std::function<std::string(std::string_view query)>& prepare);

// A fetched row and the names of its columns.
struct FetchedRow {
    ResultRow cells;
    const std::vector<ResultColumn>* columns = nullptr;
};

// The cursor's next row, or nullopt past the last one. Fails with "Cursor '{}' is not
// declared" or "Cursor '{}' is not open".
Result<std::optional<FetchedRow>> fetch_cursor_row(Engine& engine, const std::string& name);

// CLOSE: fails with "Cursor '{}' is not open" (or not declared).
Status close_named_cursor(Engine& engine, const std::string& name);

}  // namespace kivdb
