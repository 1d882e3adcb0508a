// DELETE FROM table [WHERE condition] [RETURNING ...].
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Marks the matching rows dead after applying the ON DELETE action of every foreign key that
// references them, down the whole chain. Answers "DELETE n", a RETURNING row set of the removed
// rows, or an error after which nothing has changed.
QueryResult exec_delete(Engine& engine, std::string_view text);

}  // namespace kivdb
