// The engine-wide catalog of explicit cursors: OPEN keeps a query's rows, FETCH hands them out
// one at a time, CLOSE drops them. Shared by every connection; never logged.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/query_result.h"

namespace kivdb {

struct ExplicitCursor {
    std::string query;                  // what OPEN runs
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

}  // namespace kivdb
