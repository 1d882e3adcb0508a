// Re-log writers in replay order. To add a kind of catalog record, write its writer beside the
// record (for example schema/view_relog.cpp) and list it below.
#include "persistence/relog_registry.h"

#include <algorithm>
#include <array>

#include "compat/compat_relog.h"
#include "crypto/crypto_handlers.h"
#include "dml/ledger_tables.h"
#include "plsql/plsql_relog.h"
#include "schema/access_relog.h"
#include "schema/databases.h"
#include "schema/partitions.h"
#include "schema/relog_writers.h"
#include "schema/trigger_catalog.h"
#include "state/engine.h"

namespace kivdb {

std::span<const RelogWriter> relog_writers() {
    static constexpr std::array<RelogWriter, 30> kWriters{
        relog_sequences,
        relog_foreign_keys,
        relog_table_constraints,
        relog_indexes,
        relog_column_defaults,
        relog_partitions,
        relog_column_shapes,
        relog_column_lengths,
        relog_procedural_code,
        relog_views,
        relog_sequence_owners,
        relog_comments,
        relog_triggers,
        relog_accounts,
        relog_grants,
        relog_row_security,
        relog_table_marks,
        relog_protection_marks,
        relog_audit_entries,
        relog_schemas,
        relog_tickets,
        relog_pluggable_databases,
        relog_database_links,
        relog_materialized_view_logs,
        relog_audit_policies,
        relog_vault_realms,
        relog_redaction_policies,
        relog_property_graphs,
        relog_editions,
        relog_feature_ddl,
    };
    return kWriters;
}

std::vector<std::string> relog_schema_objects(const Engine& engine) {
    std::vector<std::string> texts;
    for (RelogWriter writer : relog_writers()) writer(engine, texts);
    return texts;
}

std::span<const RelogWriter> positional_relog_writers() {
    static constexpr std::array<RelogWriter, 5> kWriters{
        relog_foreign_keys, relog_table_constraints, relog_indexes, relog_column_defaults,
        relog_triggers,
    };
    return kWriters;
}

std::vector<std::string> relog_every_database(Engine& engine) {
    std::vector<std::string> texts;
    const std::string current = engine.current_database;
    std::vector<std::string> others;
    for (const auto& [name, store] : engine.other_databases) others.push_back(name);
    // The default database first: replay starts there, over the main checkpoint.
    std::sort(others.begin(), others.end(), [](const std::string& a, const std::string& b) {
        return std::make_pair(a != kDefaultDatabase, a) < std::make_pair(b != kDefaultDatabase, b);
    });
    for (const std::string& name : others) {
        (void)switch_database(engine, name, name);
        texts.push_back("USE " + name);
        for (RelogWriter writer : positional_relog_writers()) writer(engine, texts);
    }
    (void)switch_database(engine, current, current);
    if (!others.empty()) texts.push_back("USE " + current);
    std::vector<std::string> own = relog_schema_objects(engine);
    texts.insert(texts.end(), std::make_move_iterator(own.begin()),
                 std::make_move_iterator(own.end()));
    return texts;
}

}  // namespace kivdb
