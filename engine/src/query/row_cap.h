// How many rows each source of a FROM list can contribute: none when a condition that no row
// can change rules it out (PostgreSQL's one-time filter), or the first few under a LIMIT that
// reads them one by one, so that a source is never read, nor a derived table run, past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/join_parse.h"

namespace kivdb {

// No cap: every row.
inline constexpr std::size_t kEveryRow = SIZE_MAX;

// Whether a condition is FALSE or NULL whatever the row.
using NeverTrue = std::function<bool(std::string_view condition)>;

// Per source of the list (0: its first), how many rows can reach the answer: 0 when the WHERE
// never holds, as `never_true` tells (every source), when an inner join's ON never holds
// (every source up to and including its right side: the rows joined so far are then gone), a
// LEFT join's (its right side) or a RIGHT join's (the sources before it); kEveryRow otherwise. A
// FULL join keeps both sides whole, padded. A list with a LATERAL source keeps every row.
std::vector<std::size_t> source_row_caps(const FromList& list, std::string_view where,
                                         const NeverTrue& never_true);

// The query text with a LIMIT of `cap` appended, so that it runs only as far as that many rows;
// nothing when it is not a plain SELECT whose rows end at its text's end (it has its own LIMIT,
// OFFSET, FETCH or FOR clause, or is a set operation), where a LIMIT cannot be added so, nor
// for a SELECT without FROM, whose one row costs nothing.
std::optional<std::string> capped_query(std::string_view query, std::size_t cap);

// OFFSET + LIMIT, saturating; kEveryRow without a LIMIT.
std::size_t rows_through_limit(std::uint64_t offset, std::uint64_t limit);

}  // namespace kivdb
