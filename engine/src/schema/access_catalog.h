// Read interface of the access-control records for the catalog views: accounts and their
// grants, row-level security policies and switches, the feature marks of ALTER TABLE and the
// database names. Every call reads under the engine lock the caller holds and changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "schema/access_records.h"
#include "schema/user_account.h"

namespace kivdb {

class Engine;

// Accounts in creation order, "admin" first.
const std::vector<UserAccount>& user_accounts(const Engine& engine);
// The account of that name (lower-cased, as stored), or nullptr.
const UserAccount* find_user_account(const Engine& engine, std::string_view name);
// Policies, DBMS_RLS columns, DNA PROTECTED and INMEMORY marks.
const AccessRecords& access_records(const Engine& engine);
// Lower-cased names of the tables with row-level security switched on.
const std::unordered_set<std::string>& rls_enabled_tables(const Engine& engine);
// The current database and every other one, in ascending byte order.
std::vector<std::string> list_database_names(const Engine& engine);

}  // namespace kivdb
