// The data dictionary views (DBA_TABLES, DBA_TAB_COLUMNS, DBA_OBJECTS, ...) and the V$
// performance views as relations: each named in a FROM clause is built from the live engine,
// and the ordinary SELECT pipeline filters, joins, projects and orders it like a table.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// The columns and rows of the dictionary view `name` (any case: DBA_..., the ALL_ and USER_
// forms of DBA_TABLES and DBA_TAB_COLUMNS, CDB_TABLES, CDB_USERS, UNIFIED_AUDIT_TRAIL), or
// nothing when no dictionary view has that name. Only reads the engine.
std::optional<QueryResult> dictionary_view_rows(const Engine& engine, std::string_view name);

// The columns and rows of the V$ view `name` (any case), the error "Unknown V$ view" for a
// name of a V$ family that no view answers (V$SESSION_HISTORY), or nothing when the name is
// of no V$ family (V$DATABASE). Only reads the engine.
std::optional<QueryResult> performance_view_rows(const Engine& engine, std::string_view name);

// The dictionary view or else the V$ view `name` names, as the two above; nothing when it
// names neither.
std::optional<QueryResult> dictionary_relation_rows(const Engine& engine, std::string_view name);

// The command tag the view `name` answers with when it is a statement's only relation: the
// label of the replication, in-memory, Data Pump, disk group, queue, graph, plan and shard
// views ("V$KIVGATE", "V$AQ_QUEUES", ...); empty for every other name.
std::string_view performance_view_label(std::string_view name);

}  // namespace kivdb
