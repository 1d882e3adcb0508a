// The engine-wide catalog of explicit cursors: OPEN keeps a query's rows, FETCH hands them out
// one at a time, CLOSE drops them. Shared by every connection; never logged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/query_result.h"
#include "plsql/pl_ast.h"

namespace kivdb {

struct ExplicitCursor {
    std::string query;                  // what OPEN runs
    std::vector<RoutineParam> params;   // bound as values at each OPEN
    std::vector<ResultColumn> columns;  // of the rows kept by the last OPEN
    std::vector<ResultRow> rows;        // kept by the last successful OPEN
    std::uint64_t position = 0;         // index of the next row FETCH hands out
    std::uint64_t fetched = 0;          // rows handed out since OPEN (%ROWCOUNT)
    bool is_open = false;
    bool has_fetched = false;  // a FETCH ran since OPEN (%FOUND is NULL before)
    bool last_found = false;   // the last FETCH gave a row
};

// Lower-case cursor name to its cursor.
using CursorCatalog = std::unordered_map<std::string, ExplicitCursor>;

// A numbered DBMS_SQL cursor: a SQL text, the values bound to its placeholders and the rows
// of its last EXECUTE.
struct DbmsSqlCursor {
    std::string sql;  // from the last PARSE
    bool parsed = false;
    std::map<std::string, PlValue> binds;  // placeholder name, lower case, without ':'
    std::vector<ResultRow> rows;           // of the last EXECUTE
    std::uint64_t position = 0;            // rows taken by FETCH_ROWS; the current is before
};

// The DBMS_SQL cursors by number, shared by every connection; never logged. Numbers are
// never reused.
struct DbmsSqlCatalog {
    std::unordered_map<std::uint32_t, DbmsSqlCursor> cursors;
    std::uint64_t next_number = 1;
};

}  // namespace kivdb
