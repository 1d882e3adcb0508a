// Helpers shared by the account, privilege and policy statements.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;
struct UserAccount;

// An account name from a word as written: double quotes trimmed from both ends, lower-cased.
std::string account_name(std::string_view word);

// The account of that name (exact bytes), or nullptr.
UserAccount* find_account(Engine& engine, std::string_view name);

// Logs the statement text before the handler changes anything: appended now outside a
// transaction, queued for COMMIT inside one. nullopt when logged (or nothing to log to); else
// the refusal "WAL write failed: {} — operation aborted".
std::optional<QueryResult> log_access_statement(Engine& engine, std::string_view text);

}  // namespace kivdb
