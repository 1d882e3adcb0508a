// Re-log writers of the access-control records (see persistence/relog_registry.h): accounts,
// grants, row-level security policies and switches, and the feature marks of ALTER TABLE.
#pragma once

#include <string>
#include <vector>

namespace kivdb {

class Engine;

// "CREATE USER n [flags] PASSWORD '<verifier>'" per account but admin, and
// "ALTER USER n VALID UNTIL '...'" where a validity date is set.
void relog_accounts(const Engine& engine, std::vector<std::string>& texts);
// "GRANT words ON t TO n" per account and table with privileges left.
void relog_grants(const Engine& engine, std::vector<std::string>& texts);
// CREATE POLICY and DBMS_RLS.ADD_POLICY per policy, then the row-level security switches.
void relog_row_security(const Engine& engine, std::vector<std::string>& texts);
// DNA PROTECTED, INMEMORY and ENCRYPT marks of the live tables of the current database.
void relog_table_marks(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb
