// SELECT shortcuts: four exact statement shapes answered straight from the table store or the
// key structure, before the general executor runs.
//
//   SELECT <column> FROM <table> WHERE <key> = <integer>     (point query on a one-column key)
//   SELECT COUNT(*) FROM <table>
//   SELECT * FROM <table> WHERE <key> = <integer>             (PRIMARY KEY column)
//   SELECT SUM(<column>) FROM <table> WHERE <key> = <integer> (integer columns)
//
// A shortcut answers only when the statement is exactly its shape (nothing else in it, names
// stored in lower case) and its answer is the one the general executor would give; otherwise
// it declines and changes nothing. The caller holds the engine lock.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

std::optional<QueryResult> try_select_shortcut(Engine& engine, std::string_view text);

}  // namespace kivdb
