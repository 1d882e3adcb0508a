// Writers of the statements that re-create table constraints and column defaults after a
// checkpoint (see persistence/relog_registry.h).
#pragma once

#include <string>
#include <vector>

namespace kivdb {

class Engine;

// "ALTER TABLE c ADD CONSTRAINT n FOREIGN KEY (..) REFERENCES p(..)" with its actions.
void relog_foreign_keys(const Engine& engine, std::vector<std::string>& texts);
// PRIMARY KEY, UNIQUE and CHECK records (plain indexes travel as CHECK on their definition).
void relog_table_constraints(const Engine& engine, std::vector<std::string>& texts);
// "ALTER TABLE t ALTER COLUMN c SET DEFAULT '...'" per declared default.
void relog_column_defaults(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb
