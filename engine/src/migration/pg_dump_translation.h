// pg_dump's plain-SQL output read into a plan: tables with their column types and NOT NULL,
// sequences and their values, COPY data and INSERTs, views, and UNIQUE and FOREIGN KEY
// constraints added by ALTER TABLE. SET, ownership, grants, comments, primary keys added by
// ALTER TABLE, functions, extensions and whatever else is not recognised are counted in
// `ignored`. Schema prefixes are dropped and names lower-cased, so every object lands in the
// current database; names are written into the statements quoted where they need it.
#pragma once

#include <string_view>

#include "migration/migration.h"

namespace kivdb {

MigrationPlan translate_pg_dump(std::string_view content);

}  // namespace kivdb
