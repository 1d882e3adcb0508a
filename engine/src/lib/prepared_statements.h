// PREPARE, EXECUTE and DEALLOCATE: named statement texts kept in the engine and run later with
// $n parameters substituted.
#pragma once

#include <string_view>

#include "lib/query_result.h"

namespace kivdb {

class Engine;

QueryResult prepare_statement(Engine& engine, std::string_view text);
QueryResult execute_prepared(Engine& engine, std::string_view text);
QueryResult deallocate_prepared(Engine& engine, std::string_view text);

}  // namespace kivdb
