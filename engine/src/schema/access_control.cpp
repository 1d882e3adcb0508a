// Helpers shared by the account, privilege and policy statements, and the read interface the
// catalog views use.
#include "schema/access_control.h"

#include <algorithm>

#include "core/text_util.h"
#include "schema/access_catalog.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

// Finds accounts and hands out the engine's access records by reference, so callers see the
// engine's own data and not a snapshot; only the list of database names is built anew. Account
// lookup compares exact bytes, so a name taken from a statement has to pass through account_name
// first.
std::string account_name(std::string_view word) {
    while (!word.empty() && word.front() == '"') word.remove_prefix(1);
    while (!word.empty() && word.back() == '"') word.remove_suffix(1);
    return to_lower_ascii(word);
}

UserAccount* find_account(Engine& engine, std::string_view name) {
    // The cast is sound because the engine came in non-const. The pointer aims into the
    // engine.users vector, so adding or removing an account can leave it dangling.
    return const_cast<UserAccount*>(find_user_account(engine, name));
}

std::optional<QueryResult> log_access_statement(Engine& engine, std::string_view text) {
    const Status logged = record_statement(engine, text, /*queue_in_transaction=*/true);
    if (logged.ok()) return std::nullopt;
    return QueryResult::error("WAL write failed: " + logged.error() + " — operation aborted");
}

const std::vector<UserAccount>& user_accounts(const Engine& engine) { return engine.users; }

const UserAccount* find_user_account(const Engine& engine, std::string_view name) {
    for (const UserAccount& account : engine.users) {
        if (account.name == name) return &account;
    }
    return nullptr;
}

const AccessRecords& access_records(const Engine& engine) { return engine.access; }

const std::unordered_set<std::string>& rls_enabled_tables(const Engine& engine) {
    return engine.rls_enabled_tables;
}

std::vector<std::string> list_database_names(const Engine& engine) {
    // The current database is held apart from other_databases, so it is put in first and the sort
    // moves it to its place.
    std::vector<std::string> names{engine.current_database};
    for (const auto& [name, store] : engine.other_databases) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kivdb
