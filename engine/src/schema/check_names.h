// The names PostgreSQL gives CHECK constraints written without one, so that scripts, ORMs and
// pg_dump find them under the names they expect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/table_store.h"

namespace kivdb {

class Engine;

// <table>_<column>_check when `expression` reads exactly one column of `table`, else
// <table>_check; while a constraint already holds the name, "check" takes a number (check1,
// check2, …), as PostgreSQL numbers them.
std::string unnamed_check_name(const Engine& engine, const TableDef& table,
                               std::string_view expression);

// Unnamed CHECKs were once all named chk_<table>. A DROP CONSTRAINT naming that spelling (an
// older log or script) takes the table's first CHECK with a made-up name.
std::optional<std::string> check_for_old_name(const Engine& engine, std::size_t table,
                                              std::string_view name);

}  // namespace kivdb
