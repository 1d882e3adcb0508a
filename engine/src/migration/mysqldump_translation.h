// mysqldump's output read into a plan: table definitions (column names, mapped types, NOT NULL,
// AUTO_INCREMENT as SERIAL) and one INSERT per row tuple; CREATE INDEX is recorded without
// text. Keys and constraints inside CREATE TABLE are dropped; SET, locking, DROP TABLE, USE and
// transaction control are counted in `ignored`. Backquoted names are unquoted and lower-cased.
// Row values are read with MySQL's quoting (backslash escapes included) and written again as
// this engine's literals, so no value can change what a statement does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "migration/migration.h"

namespace kivdb {

MigrationPlan translate_mysqldump(std::string_view content);

// The tuples after VALUES, each as the engine literals of its values joined by ", ";
// exposed for tests.
std::vector<std::string> mysql_value_tuples(std::string_view values);

}  // namespace kivdb
