// Re-log writers in replay order. To add a kind of catalog record, write its writer beside the
// record (for example schema/view_relog.cpp) and list it below with its scope.
#include "persistence/relog_registry.h"

#include <array>
#include <cstdint>

#include "compat/compat_relog.h"
#include "crypto/crypto_handlers.h"
#include "dml/ledger_tables.h"
#include "dml/row_cap.h"
#include "plsql/plsql_relog.h"
#include "schema/access_relog.h"
#include "schema/databases.h"
#include "schema/partitions.h"
#include "schema/relog_writers.h"
#include "schema/trigger_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Once: the records are the same whichever database is current; written in the default
// database's turn. EachDatabase: the writer writes the records of the current database (its
// positional records, or the shared records whose home it is) in that database's turn.
enum class RelogScope : std::uint8_t { Once, EachDatabase };

struct RelogEntry {
    RelogWriter writer;
    RelogScope scope;
};

constexpr RelogScope kOnce = RelogScope::Once;
constexpr RelogScope kEach = RelogScope::EachDatabase;

constexpr std::array<RelogEntry, 33> kEntries{{
    {relog_sequences, kOnce},
    {relog_foreign_keys, kEach},
    {relog_table_constraints, kEach},
    {relog_indexes, kEach},
    {relog_bitmap_indexes, kEach},
    {relog_column_defaults, kEach},
    {relog_partitions, kEach},
    {relog_column_shapes, kEach},
    {relog_column_lengths, kEach},
    {relog_procedural_code, kOnce},
    {relog_views, kEach},
    {relog_sequence_owners, kEach},
    {relog_comments, kEach},
    {relog_triggers, kEach},
    {relog_accounts, kOnce},
    {relog_grants, kOnce},
    {relog_row_security, kOnce},
    {relog_table_marks, kEach},
    {relog_protection_marks, kEach},
    {relog_encrypted_columns, kOnce},
    {relog_audit_entries, kOnce},
    {relog_schemas, kOnce},
    {relog_tickets, kOnce},
    {relog_pluggable_databases, kOnce},
    {relog_database_links, kOnce},
    {relog_materialized_view_logs, kOnce},
    {relog_audit_policies, kOnce},
    {relog_vault_realms, kOnce},
    {relog_redaction_policies, kOnce},
    {relog_property_graphs, kOnce},
    {relog_editions, kOnce},
    {relog_feature_ddl, kOnce},
    {relog_row_cap, kOnce},
}};

void write_turn(const Engine& engine, bool first_turn, std::vector<std::string>& texts) {
    for (const RelogEntry& entry : kEntries) {
        if (first_turn || entry.scope == kEach) entry.writer(engine, texts);
    }
}

}  // namespace

std::vector<std::string> relog_schema_objects(const Engine& engine) {
    std::vector<std::string> texts;
    write_turn(engine, true, texts);
    return texts;
}

std::vector<std::string> relog_every_database(Engine& engine) {
    std::vector<std::string> texts;
    const std::string current = engine.current_database;
    const std::vector<std::string> order = databases_in_relog_order(engine);
    // Replay starts in the default database, over the main checkpoint.
    for (const std::string& name : order) {
        const bool first_turn = name == order.front();
        (void)switch_database(engine, name, name);
        if (!first_turn) texts.push_back("USE " + name);
        write_turn(engine, first_turn, texts);
    }
    (void)switch_database(engine, current, current);
    if (current != order.back()) texts.push_back("USE " + current);
    return texts;
}

}  // namespace kivdb
