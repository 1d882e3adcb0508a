// TABLESAMPLE: a table read as a random part of its rows. BERNOULLI keeps each row with the
// given percentage's chance; SYSTEM keeps or drops whole runs of rows in storage order, as
// PostgreSQL keeps or drops whole pages. REPEATABLE (seed) makes the choice a function of the
// seed and the row's place, so the same seed over the same rows keeps the same rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

class Engine;
struct Relation;

struct TableSample {
    std::string method;     // as written, any case
    std::string arguments;  // the text inside the method's parentheses
    std::optional<std::string> seed;  // REPEATABLE's argument text
};

// Reads "method (arguments) [REPEATABLE (seed)]", the text after the TABLESAMPLE word; a
// syntax error names the word it stops at.
Result<TableSample> parse_table_sample(std::string_view text);

// Keeps the sampled part of `rel`'s rows. Fails as PostgreSQL does on an unknown method, a
// wrong argument count, a NULL or out-of-range percentage and a NULL seed.
Status sample_rows(Engine& engine, const TableSample& sample, Relation& rel);

}  // namespace kivdb
