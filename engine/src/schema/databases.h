// Databases: each a TableStore of its own with its positional records; one is current.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"

namespace kivdb {

class Engine;

inline constexpr std::string_view kDefaultDatabase = "kivdb";

// Makes the database of that lower-cased name current: its store and positional records
// change places with the current ones. Nothing is logged. Fails with "Database '{}' does not
// exist." (the name as given) when there is no such database; naming the current one changes
// nothing.
Status switch_database(Engine& engine, std::string_view name, std::string_view written);

// The current database's name as the asking session sees it: the default database goes by the
// name the session connected with (one store answers every name), another one by its own.
std::string session_database(const Engine& engine);

// The store of the default database, wherever it stands (current or waiting).
const TableStore& default_database_store(const Engine& engine);

// Every database in the order a checkpoint re-logs them: the default one first (replay starts
// there), then the others by name.
std::vector<std::string> databases_in_relog_order(const Engine& engine);

// Whether a shared record that names the table `name` is re-logged in the current database's
// turn, so that replay finds the table: its home is the first database, in re-log order,
// holding a live table of that name, else the default one.
bool relogged_here(const Engine& engine, std::string_view name);

}  // namespace kivdb
