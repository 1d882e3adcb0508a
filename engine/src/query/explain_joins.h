// EXPLAIN's lines for a FROM list of joins: a node per join over the scans of its sources,
// each condition shown where it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

class Engine;

// The plan's lines for `from` (a FROM clause's text) and `where`: the last join at the top,
// its left side the joins before it, written order; under each join its hash keys (Hash
// Cond), the rest of its condition checked on the pairs it finds (Join Filter) and what runs
// once (One-Time Filter); under each scan the conditions that filter its rows. Nothing when
// the list has no join or a source that is not a stored table.
std::optional<std::vector<std::string>> explain_join_lines(Engine& engine, std::string_view from,
                                                           std::string_view where);

}  // namespace kivdb
