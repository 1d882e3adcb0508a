// Set-returning functions in a select list, as catalog readers write them:
// SELECT unnest(ix.indkey) attnum, generate_subscripts(ix.indkey, 1) ord FROM pg_index ix.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/query_result.h"
#include "query/select_parse.h"

namespace kivdb {

enum class ItemExpansion : std::uint8_t { None, Elements, Subscripts };

// When some items are unnest(array) or generate_subscripts(array, 1), each such item is
// replaced by its array and the expansion of every item is returned; nothing (and `stmt`
// unchanged) when there is none, or when a clause would have to see the expanded rows first
// (DISTINCT, GROUP BY, HAVING, ORDER BY, LIMIT, OFFSET, windows).
std::optional<std::vector<ItemExpansion>> take_set_returning_items(SelectStatement& stmt);

// Each row of `result` (read with the items taken) becomes as many rows as its longest array:
// an Elements column gives the k-th element, a Subscripts column k, both NULL past the end of
// their own array, as PostgreSQL runs set-returning items side by side.
QueryResult expand_set_returning_rows(QueryResult result,
                                      const std::vector<ItemExpansion>& expansions);

}  // namespace kivdb
