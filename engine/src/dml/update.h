// UPDATE table SET column = expression [, ...] [WHERE condition] [RETURNING ...].
#pragma once

#include <string_view>

#include "lib/query_result.h"

namespace kivdb {

class Engine;

// Every expression is evaluated on the row as it was before the statement; each new row passes
// the table's constraints (the row never collides with itself) and foreign keys referencing a
// changed key follow their ON UPDATE action. Answers "UPDATE n", a RETURNING row set of the
// updated rows, or an error after which nothing has changed.
QueryResult exec_update(Engine& engine, std::string_view text);

}  // namespace kivdb
