// Conditions that no row can change, decided once before the sources they guard are read, as
// PostgreSQL's one-time filter ends a branch before any scan, join or sub-select below it runs.
#pragma once

#include <optional>
#include <string_view>

namespace kivdb {

class Engine;

// A condition that names no column, evaluated once: whether it holds (NULL does not); nothing
// when it cannot be evaluated without a row (it names a column, or fails), so that it stays
// where it was written and tells its own error there.
std::optional<bool> holds_once(Engine& engine, std::string_view condition);

// Whether the condition is FALSE or NULL whatever the row: decided from its text
// (query/constant_logic.h), else from an AND operand that names no column (a constant
// comparison such as 1 = 0, or one with sub-selects that name nothing of the rows around them,
// such as (SELECT max(v) FROM t) > 5) and calls nothing volatile, evaluated once. Used before
// the FROM list's sources are read, so that a source no row can come from is never read nor
// its sub-select run. A sub-select's answer is kept for the statement, so the rows that test
// the operand later do not run it again.
bool never_true_once(Engine& engine, std::string_view condition);

}  // namespace kivdb
