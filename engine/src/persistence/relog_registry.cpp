// Re-log writers in replay order. To add a kind of catalog record, write its writer beside the
// record (for example schema/view_relog.cpp) and list it below.
#include "persistence/relog_registry.h"

#include <array>

#include "dml/ledger_tables.h"
#include "schema/partitions.h"
#include "schema/relog_writers.h"
#include "schema/trigger_catalog.h"

namespace kivdb {

std::span<const RelogWriter> relog_writers() {
    static constexpr std::array<RelogWriter, 10> kWriters{
        relog_sequences,
        relog_foreign_keys,
        relog_table_constraints,
        relog_indexes,
        relog_column_defaults,
        relog_partitions,
        relog_column_shapes,
        relog_views,
        relog_triggers,
        relog_audit_entries,
    };
    return kWriters;
}

std::vector<std::string> relog_schema_objects(const Engine& engine) {
    std::vector<std::string> texts;
    for (RelogWriter writer : relog_writers()) writer(engine, texts);
    return texts;
}

}  // namespace kivdb
