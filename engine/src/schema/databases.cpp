// Databases: CREATE / DROP DATABASE, USE and the database list. Each database keeps its tables
// and the records that name them by position; USE swaps both. The statements are logged in
// order with the statements around them, so replay puts every row back into its own database.
#include "schema/databases.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/statement_text.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "schema/access_catalog.h"
#include "schema/access_control.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Each head length counts the trailing space, e.g. 15 letters and inner blank plus 1 for CREATE
// DATABASE. The handlers cut with substr(), which throws when the text is shorter than the head,
// so a caller must pass only text that begins with it.
constexpr std::size_t kCreateHead = 16;  // "CREATE DATABASE "
constexpr std::size_t kDropHead = 14;    // "DROP DATABASE "
constexpr std::size_t kUseHead = 4;      // "USE "

// The name as the statement writes it: trimmed, double quotes removed from both ends.
std::string written_name(std::string_view text) {
    // Trimming comes first so that the quotes are at the ends when they are stripped. Blanks
    // inside the quotes stay part of the name.
    text = trim(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

// Leaves the engine with four empty catalogs. A moved-from container has an unspecified state,
// hence the explicit clear() calls after the moves.
PositionalCatalogs take_positional(Engine& engine) {
    PositionalCatalogs taken{std::move(engine.index_defs), std::move(engine.foreign_keys),
                             std::move(engine.column_defaults), std::move(engine.triggers)};
    engine.index_defs.clear();
    engine.foreign_keys.clear();
    engine.column_defaults.clear();
    engine.triggers.clear();
    return taken;
}

// Overwrites whatever the engine holds, so the current catalogs must have been taken out with
// take_positional() beforehand.
void put_positional(Engine& engine, PositionalCatalogs catalogs) {
    engine.index_defs = std::move(catalogs.index_defs);
    engine.foreign_keys = std::move(catalogs.foreign_keys);
    engine.column_defaults = std::move(catalogs.column_defaults);
    engine.triggers = std::move(catalogs.triggers);
}

// The current database has no entry in other_databases, so both places have to be checked. Names
// are compared exactly; callers pass them lower-cased.
bool database_exists(const Engine& engine, const std::string& name) {
    return name == engine.current_database || engine.other_databases.contains(name);
}

// A database statement changes what every later statement acts on, so a transaction or an
// enclosing statement (a procedural block) that failed or rolled it back would leave the log
// and the engine apart: it runs on its own only.
std::optional<QueryResult> refuse_in_transaction(const Engine& engine, std::string_view what) {
    // Depth 1 is the database statement itself; anything deeper means another statement encloses
    // it. This test precedes the transaction test, so a nested call inside a transaction gets the
    // function message.
    if (engine.statement().nesting.depth() > 1) {
        return QueryResult::error(std::string(what) + " cannot be executed from a function",
                                  "25001");
    }
    if (!engine.transaction.in_transaction) return std::nullopt;
    return QueryResult::error(std::string(what) + " cannot run inside a transaction block",
                              "25001");
}

QueryResult database_error(std::string message) { return QueryResult::error(std::move(message)); }

}  // namespace

// Parks the current store and catalogs under the old name and brings in those of the target. An
// unknown name returns before anything has moved, so a failure leaves the engine as it was. `name`
// is the lower-cased lookup key; `written` serves only the message.
Status switch_database(Engine& engine, std::string_view name, std::string_view written) {
    const std::string key(name);
    if (key == engine.current_database) return ok_status();
    const auto found = engine.other_databases.find(key);
    if (found == engine.other_databases.end()) {
        return Error{"Database '" + std::string(written) + "' does not exist."};
    }
    // The store is moved out before its entry is erased, since erasing would otherwise destroy the
    // tables with it.
    std::unique_ptr<TableStore> store = std::move(found->second);
    engine.other_databases.erase(found);
    PositionalCatalogs catalogs = std::move(engine.other_database_catalogs[key]);
    engine.other_database_catalogs.erase(key);
    // Parking uses current_database as the key, so it has to happen before that name changes, and
    // before put_positional() overwrites the outgoing catalogs.
    engine.other_database_catalogs[engine.current_database] = take_positional(engine);
    engine.other_databases[engine.current_database] = std::move(engine.table_store);
    engine.table_store = std::move(store);
    put_positional(engine, std::move(catalogs));
    engine.current_database = key;
    // Both caches are keyed by table position in the current store.
    engine.key_indexes.clear();
    engine.expr_cache.clear();
    return ok_status();
}

// While the default database is current, the name the asking session is connected under takes
// precedence, if it has one. The result can therefore differ from current_database and is not a
// key for finding a store.
std::string session_database(const Engine& engine) {
    if (engine.current_database == kDefaultDatabase) {
        std::string connected = engine.activity->sessions.database(engine.statement().asking_session);
        if (!connected.empty()) return connected;
    }
    return engine.current_database;
}

// The at() lookup relies on the default database being either current or parked; DROP DATABASE
// refuses it in both cases.
const TableStore& default_database_store(const Engine& engine) {
    if (engine.current_database == kDefaultDatabase) return engine.store();
    return *engine.other_databases.at(std::string(kDefaultDatabase));
}

std::vector<std::string> databases_in_relog_order(const Engine& engine) {
    std::vector<std::string> names{engine.current_database};
    for (const auto& [name, store] : engine.other_databases) names.push_back(name);
    // The first half of the pair is false only for the default database, and false sorts before
    // true. With "sales" current and "kivdb" and "app" parked, the order is kivdb, app, sales.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::make_pair(a != kDefaultDatabase, a) < std::make_pair(b != kDefaultDatabase, b);
    });
    return names;
}

// Gives each table name to a single database: the first in relog order whose store has it. If
// "app" and "sales" both hold "t", the answer is true in app and false in sales. A name found in
// no store belongs to the default database.
bool relogged_here(const Engine& engine, std::string_view name) {
    for (const std::string& database : databases_in_relog_order(engine)) {
        const TableStore& store = database == engine.current_database
                                      ? engine.store()
                                      : *engine.other_databases.at(database);
        if (find_table_index(store, name)) return database == engine.current_database;
    }
    return engine.current_database == kDefaultDatabase;
}

QueryResult create_database_statement(Engine& engine, std::string_view text) {
    if (auto refused = refuse_in_transaction(engine, "CREATE DATABASE")) return *refused;
    const std::string written = written_name(text.substr(kCreateHead));
    // Lower-casing applies to quoted names as well, so "Sales" and sales are the same database.
    // Messages keep the written spelling.
    const std::string name = to_lower_ascii(written);
    if (database_exists(engine, name)) {
        return QueryResult::error("Database '" + written + "' already exists.", "42P04");
    }
    // Logged before the engine changes: if the log refuses the statement, no database has been
    // created.
    if (auto refused = log_access_statement(engine, text)) return *refused;
    auto store = std::make_unique<TableStore>();
    store->name = name;
    engine.other_databases[name] = std::move(store);
    // The empty catalogs entry pairs with the new store, ready for the first USE. Creating a
    // database does not switch to it.
    engine.other_database_catalogs[name] = {};
    return QueryResult::command("CREATE DATABASE");
}

QueryResult drop_database_statement(Engine& engine, std::string_view text) {
    if (auto refused = refuse_in_transaction(engine, "DROP DATABASE")) return *refused;
    std::string_view rest = trim(text.substr(kDropHead));
    const bool if_exists = istarts_with_ascii(rest, "IF EXISTS ");
    if (if_exists) rest = rest.substr(10);
    const std::string written = written_name(rest);
    const std::string name = to_lower_ascii(written);
    std::string problem;
    // The current database is tested first because it is absent from other_databases and would
    // otherwise be reported as missing.
    if (name == engine.current_database) {
        problem = "Cannot drop the currently active database. USE another database first.";
    } else if (name == kDefaultDatabase) {
        problem = "Cannot drop the default 'kivdb' database.";
    } else if (!engine.other_databases.contains(name)) {
        problem = "Database '" + written + "' does not exist.";
    }
    // Returning here keeps the statement out of the log. With IF EXISTS, a missing database counts
    // as success.
    if (!problem.empty()) {
        return if_exists ? QueryResult::command("DROP DATABASE") : database_error(problem);
    }
    if (auto refused = log_access_statement(engine, text)) return *refused;
    // The map owns the store, so this frees the tables; the catalogs go too, so that a later
    // database of the same name starts empty.
    engine.other_databases.erase(name);
    engine.other_database_catalogs.erase(name);
    return QueryResult::command("DROP DATABASE");
}

QueryResult use_database_statement(Engine& engine, std::string_view text) {
    if (auto refused = refuse_in_transaction(engine, "USE")) return *refused;
    const std::string written = written_name(text.substr(kUseHead));
    const std::string name = to_lower_ascii(written);
    // Naming the current database succeeds without a log entry, as there is nothing to replay.
    if (name == engine.current_database) return QueryResult::command("USE");
    // Checked ahead of logging, although switch_database() checks again, so that a USE of an
    // unknown database never reaches the log.
    if (!engine.other_databases.contains(name)) {
        return database_error("Database '" + written + "' does not exist.");
    }
    if (auto refused = log_access_statement(engine, text)) return *refused;
    if (Status switched = switch_database(engine, name, written); !switched) {
        return database_error(switched.error());
    }
    return QueryResult::command("USE");
}

QueryResult list_databases(Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string& name : list_database_names(engine)) {
        // The suffix is for display only: "sales" is listed as "sales (current)" while it is
        // active.
        rows.push_back({name == engine.current_database ? name + " (current)" : name});
    }
    return QueryResult::rowset({{"database_name", 25, ValueType::Text}}, std::move(rows));
}

}  // namespace kivdb
