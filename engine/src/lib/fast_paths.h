// The single-row fast paths tried before normalisation.
#pragma once

#include <optional>
#include <string_view>

#include "lib/query_result.h"

namespace kivdb {

class Engine;

// The answer of a fast path for the raw statement text, or nothing when no fast path takes
// it and the statement goes on to normalisation unchanged.
std::optional<QueryResult> try_fast_path(Engine& engine, std::string_view raw);

}  // namespace kivdb
