// Putting restored tables in place of the current ones, and taking them back out.
//
// The engine's catalog records hold tables and columns by position (index list, foreign keys,
// column defaults, triggers). A swap carries each record over to the restored table and
// columns of the same names and drops a record whose table or columns the snapshot lacks; the
// key structures and compiled expressions start again from the new rows.
#pragma once

#include <vector>

#include "core/table_store.h"
#include "schema/constraint_records.h"
#include "schema/trigger_catalog.h"

namespace kivdb {

class Engine;

// What a swap replaced, kept so that it can be put back.
struct ReplacedCatalog {
    std::vector<TableDef> tables;
    std::vector<RowList> rows;
    std::vector<IndexDef> index_defs;
    std::vector<ForeignKeyDef> foreign_keys;
    ColumnDefaults column_defaults;
    std::vector<TriggerDef> triggers;
};

// Replaces the current store's tables and rows (its name and counters stay) and carries the
// position-keyed records over by name. Returns what was replaced. Never fails.
ReplacedCatalog swap_in_tables(Engine& engine, std::vector<TableDef> tables,
                               std::vector<RowList> rows);

// Puts back exactly what swap_in_tables replaced.
void swap_back(Engine& engine, ReplacedCatalog replaced);

}  // namespace kivdb
