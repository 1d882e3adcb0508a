// GROUP BY with ROLLUP, CUBE and GROUPING SETS: the grouping sets a clause names, each a list
// of key expressions, and the GROUPING() calls that tell a row which keys its set rolled up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

// The most grouping sets one clause may name, as in PostgreSQL.
inline constexpr std::size_t kMaxGroupingSets = 4096;

struct GroupingSets {
    std::vector<std::string> keys;               // distinct key expressions, first mention first
    std::vector<std::vector<std::size_t>> sets;  // each set's keys (positions in `keys`)
};

// Whether a GROUP BY item is a grouping form: ROLLUP (...), CUBE (...), GROUPING SETS (...) or
// the empty set ().
bool is_grouping_form(std::string_view item);

// The grouping sets of the GROUP BY items (as split at top-level commas): the product of the
// items' sets in written order, a plain expression being one set of itself. ROLLUP(a, b) is
// (a, b), (a), (); CUBE(a, b) is (a, b), (a), (b), (); a parenthesised list inside them is one
// unit. Fails on a malformed form or more than kMaxGroupingSets sets.
Result<GroupingSets> parse_grouping_sets(const std::vector<std::string>& group_by);

// Two spellings of one key: equal up to letter case and white space outside literals.
bool same_key_text(std::string_view a, std::string_view b);

// Placeholder column name of the n-th GROUPING() call of a query.
std::string grouping_placeholder(std::size_t n);

// Replaces each GROUPING(key, ...) call in the text (outside literals and subqueries) by its
// placeholder, adding new calls to `calls` as the positions of their keys in `keys` (an
// identical call reuses its placeholder). Fails on an argument that is no key.
Result<std::string> extract_grouping_calls(std::string_view text,
                                           const std::vector<std::string>& keys,
                                           std::vector<std::vector<std::size_t>>& calls);

// Whether the text calls GROUPING(...).
bool contains_grouping_call(std::string_view text);

// GROUPING's value for a row of `set`: one bit per argument, the first argument's the highest,
// set when the set does not group by that key.
int grouping_value(const std::vector<std::size_t>& call, const std::vector<std::size_t>& set);

}  // namespace kivdb
