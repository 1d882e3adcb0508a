// execute_sql_fast: a shorter entry for texts that plainly are a SELECT, UPDATE or INSERT.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// A text of at least 10 bytes that begins, ASCII case-insensitively and untrimmed, with
// "SELECT" or "UPDATE" and a blank or TAB, or with "INSERT", and that normalisation would leave
// as it is, skips execute_sql's transaction words, module offer and normalisation; everything
// else, and every text on an engine with registered modules, goes to execute_sql. Either way
// the answer, log record and undo are execute_sql's. The caller holds the engine lock.
QueryResult execute_sql_fast(Engine& engine, std::string_view sql);

// The executor prefix test alone: true when the text would skip the front of execute_sql
// provided normalisation leaves it as it is.
bool has_executor_prefix(std::string_view sql);

}  // namespace kivdb
