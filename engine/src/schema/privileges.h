// Table privileges: the check the statement executors make before they touch a table, and the
// grant bookkeeping of DROP TABLE.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Whether the current user may use `table` (as the statement wrote it; compared
// case-insensitively) for `privilege` ("SELECT", "INSERT", "UPDATE" or "DELETE"). nullopt:
// allowed ("admin", a superuser, or a grant of the word or of ALL); otherwise the refusal to
// answer instead of running the statement.
std::optional<QueryResult> check_table_privilege(const Engine& engine, std::string_view table,
                                                 std::string_view privilege);

// Removes every account's grants on `table`, so a new table of that name inherits none.
void forget_table_grants(Engine& engine, std::string_view table);

}  // namespace kivdb
