// The DBA_ dictionary views, built from the live catalogs at each query. Every OWNER reads
// "PUBLIC": the engine keeps one namespace of objects whoever made them.
#include "catalog_views/dictionary_views.h"

#include <algorithm>
#include <array>
#include <string>

#include "catalog_views/catalog_rows.h"
#include "core/text_util.h"
#include "schema/access_catalog.h"
#include "state/engine.h"

namespace kivdb {

using catalog::int8_col;
using catalog::num;
using catalog::relation;
using catalog::text_col;

namespace {

// Answers the dictionary view names with rows read from the engine at the moment of the call. Each
// view is one function that scans the engine's lists, writes every value as text and returns it
// with its column list; cells and columns must agree in number and order. A table near the end
// ties names to functions, and several names may share one. The lookup below it runs only the
// function that matches, and names it does not know go on to the performance views. Small helpers
// decide which tables are shown and how their types are spelled.
constexpr std::string_view kOwner = "PUBLIC";

// Takes unsigned counters, while num takes signed values; large counts thus print without passing
// through a signed type.
std::string count(std::uint64_t value) { return std::to_string(value); }

// The store keeps slots of tables that are no longer live, so each scan over it has to filter. A
// slot without columns or without a name is skipped as well.
bool is_listed(const TableDef& table) {
    return table.live && !table.columns.empty() && !table.name.empty();
}

// Resolves the store position that an index, foreign key or trigger holds. It gives null for a
// position past the end or a slot that is not listed, and callers then leave the row out. The
// pointer refers into the store itself, so it is good only while the table list does not change.
const TableDef* table_at(const Engine& engine, std::size_t position) {
    const auto& tables = engine.store().tables;
    return position < tables.size() && is_listed(tables[position]) ? &tables[position] : nullptr;
}

// The dictionary's type names: BYTEA reads BLOB, and no declared length is shown.
std::string_view dictionary_type_name(ValueType type) {
    // Indexed by type code.
    constexpr std::array<std::string_view, 20> kNames = {"INTEGER",
                                                         "BIGINT",
                                                         "SMALLINT",
                                                         "BOOLEAN",
                                                         "TEXT",
                                                         "SERIAL",
                                                         "DATE",
                                                         "TIMESTAMP",
                                                         "NUMERIC",
                                                         "REAL",
                                                         "DOUBLE PRECISION",
                                                         "VARCHAR",
                                                         "CHAR",
                                                         "UUID",
                                                         "JSON",
                                                         "BLOB",
                                                         "INTERVAL",
                                                         "ARRAY",
                                                         "TIMESTAMP WITH TIME ZONE",
                                                         "JSONB"};
    // The enum's number is the position in kNames, so the names must keep the order of ValueType;
    // a type inserted in the middle of the enum needs its name at the same place. Code 15 gives
    // "BLOB", and a code of 20 or more falls back to "TEXT" instead of reading past the end.
    const auto code = static_cast<std::size_t>(type);
    return code < kNames.size() ? kNames[code] : "TEXT";
}

// Views are kept unordered; the dictionary lists them by name so answers are stable.
std::vector<std::string> sorted_view_names(const Engine& engine) {
    std::vector<std::string> names;
    for (const auto& entry : engine.views.views) names.push_back(entry.first);
    // The order is by character code, so upper-case names come before lower-case ones.
    std::sort(names.begin(), names.end());
    return names;
}

// Tells a function from a procedure by the opening words of its CREATE text. Trimming and
// upper-casing make leading blanks and letter case irrelevant; the words are compared with single
// blanks between them. Whatever does not match is reported as a procedure by the caller.
bool is_function_source(const std::string& source) {
    const std::string upper = to_upper_ascii(trim(source));
    return upper.starts_with("CREATE FUNCTION") || upper.starts_with("CREATE OR REPLACE FUNCTION");
}

QueryResult tables_view(const Engine& engine) {
    // All tables show the same tablespace: the first one in the engine's list, or SYSTEM when the
    // list is empty.
    const std::string space =
        engine.tablespaces.empty() ? std::string("SYSTEM") : engine.tablespaces.front().name;
    std::vector<ResultRow> rows;
    for (const TableDef& table : engine.store().tables) {
        if (!is_listed(table)) continue;
        // NUM_ROWS comes from the counter the table keeps, so no table data is scanned.
        rows.push_back({std::string(kOwner), table.name, space, count(table.live_rows),
                        count(table.columns.size())});
    }
    return relation({text_col("OWNER"), text_col("TABLE_NAME"), text_col("TABLESPACE_NAME"),
                     int8_col("NUM_ROWS"), int8_col("NUM_COLS")},
                    std::move(rows));
}

QueryResult tab_columns_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const TableDef& table : engine.store().tables) {
        if (!is_listed(table)) continue;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const ColumnDef& column = table.columns[c];
            // COLUMN_ID counts from 1, so the column at position 0 reads "1". Columns follow their
            // order in the table.
            rows.push_back({std::string(kOwner), table.name, column.name,
                            std::string(dictionary_type_name(column.value_type)), count(c + 1)});
        }
    }
    return relation({text_col("OWNER"), text_col("TABLE_NAME"), text_col("COLUMN_NAME"),
                     text_col("DATA_TYPE"), int8_col("COLUMN_ID")},
                    std::move(rows));
}

// The indexes the dictionary lists apart from constraints: vector, bitmap and spatial indexes.
QueryResult indexes_view(const Engine& engine) {
    // Rows come in three groups, one for each kind of index, and each kind is kept in a list of
    // its own. These definitions carry their table and column as names, so there is no store
    // position to resolve.
    std::vector<ResultRow> rows;
    for (const VectorIndexDef& index : engine.features.vector_indexes) {
        // Only vector indexes bring their own method name; the other two kinds have a fixed word
        // for INDEX_TYPE.
        rows.push_back({index.name, index.table, index.column, index.method, "VALID"});
    }
    for (const BitmapIndexDef& index : engine.bitmap_indexes) {
        rows.push_back({index.name, index.table, index.column, "BITMAP", "VALID"});
    }
    for (const auto& [name, index] : engine.features.catalog.spatial_indexes) {
        // A spatial index takes its name from the map's key, not from the definition.
        rows.push_back({name, index.table, index.column, "RTREE", "VALID"});
    }
    return relation({text_col("INDEX_NAME"), text_col("TABLE_NAME"), text_col("COLUMN_NAME"),
                     text_col("INDEX_TYPE"), text_col("STATUS")},
                    std::move(rows));
}

// Foreign keys do not come through here: they are not index definitions, and the constraints view
// writes their letter "R" itself.
std::string_view constraint_letter(IndexKind kind) {
    switch (kind) {
        case IndexKind::Unique:
            return "U";
        case IndexKind::PrimaryKey:
            return "P";
        default:
            return "C";
    }
}

QueryResult constraints_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const IndexDef& index : engine.index_defs) {
        // A definition whose table is not listed gives no row, which also avoids reading a table
        // name from a dead slot.
        if (const TableDef* table = table_at(engine, index.table)) {
            rows.push_back(
                {index.name, table->name, std::string(constraint_letter(index.kind)), "ENABLED"});
        }
    }
    for (const ForeignKeyDef& key : engine.foreign_keys) {
        // A foreign key is listed under the child table, the one that declares it; the referenced
        // table does not appear in the row.
        if (const TableDef* table = table_at(engine, key.child_table)) {
            rows.push_back({key.name, table->name, "R", "ENABLED"});
        }
    }
    return relation({text_col("CONSTRAINT_NAME"), text_col("TABLE_NAME"),
                     text_col("CONSTRAINT_TYPE"), text_col("STATUS")},
                    std::move(rows));
}

QueryResult views_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const std::string& name : sorted_view_names(engine)) {
        // The lookup result is used without a check because the names were read from the same
        // views just before, within this call.
        rows.push_back({std::string(kOwner), name, engine.views.find(name)->query});
    }
    return relation({text_col("OWNER"), text_col("VIEW_NAME"), text_col("TEXT")}, std::move(rows));
}

QueryResult sequences_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const SequenceDef& sequence : engine.sequences) {
        // The limits and the step are signed, hence num rather than count: a descending sequence
        // has a negative step.
        rows.push_back({std::string(kOwner), sequence.name, num(sequence.current_value()),
                        num(sequence.increment), num(sequence.min_value), num(sequence.max_value),
                        sequence.cycle ? "Y" : "N"});
    }
    return relation({text_col("OWNER"), text_col("SEQUENCE_NAME"), int8_col("LAST_NUMBER"),
                     int8_col("INCREMENT_BY"), int8_col("MIN_VALUE"), int8_col("MAX_VALUE"),
                     text_col("CYCLE_FLAG")},
                    std::move(rows));
}

QueryResult procedures_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& [name, routine] : engine.plsql.routines) {
        // The name is the key in the routine list, while the kind is worked out from the source
        // text on every query.
        rows.push_back({std::string(kOwner), name,
                        is_function_source(routine->source) ? "FUNCTION" : "PROCEDURE"});
    }
    return relation({text_col("OWNER"), text_col("OBJECT_NAME"), text_col("OBJECT_TYPE")},
                    std::move(rows));
}

QueryResult triggers_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const TriggerDef& trigger : engine.triggers) {
        // A trigger whose table is no longer listed is left out.
        if (const TableDef* table = table_at(engine, trigger.table)) {
            // TRIGGERING_EVENT holds the timing and the event in one cell, joined by a blank.
            rows.push_back({trigger.name, table->name,
                            std::string(timing_keyword(trigger.timing)) + " " +
                                std::string(event_keyword(trigger.event)),
                            "ENABLED"});
        }
    }
    return relation({text_col("TRIGGER_NAME"), text_col("TABLE_NAME"), text_col("TRIGGERING_EVENT"),
                     text_col("STATUS")},
                    std::move(rows));
}

QueryResult users_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const UserAccount& account : user_accounts(engine)) {
        // Status and role are derived from two flags: an account that may log in reads OPEN, and a
        // superuser reads DBA. The flags are independent, so a superuser without login reads
        // LOCKED and DBA.
        rows.push_back(
            {account.name, account.login ? "OPEN" : "LOCKED", account.superuser ? "DBA" : "USER"});
    }
    return relation({text_col("USERNAME"), text_col("ACCOUNT_STATUS"), text_col("DEFAULT_ROLE")},
                    std::move(rows));
}

// The two roles are constants, so the engine argument is unused; it is there to fit the signature
// the view table asks for.
QueryResult roles_view(const Engine&) {
    return relation({text_col("ROLE"), text_col("AUTHENTICATION_TYPE")},
                    {{"DBA", "NONE"}, {"CONNECT", "NONE"}});
}

// Shared by the table and column privilege views, which keeps their columns alike.
std::vector<ResultColumn> privilege_columns() {
    return {text_col("GRANTEE"), text_col("TABLE_NAME"), text_col("PRIVILEGE"),
            text_col("GRANTOR")};
}

// Every grant is made by the administrator, the one principal that grants.
QueryResult tab_privs_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const UserAccount& account : user_accounts(engine)) {
        for (const auto& [table, privileges] : account.grants) {
            for (const std::string& privilege : privileges) {
                // One row stands for one privilege: an account with three privileges on a table
                // gives three rows. Only recorded grants appear, so an account with none gives no
                // row.
                rows.push_back({account.name, table, privilege, "admin"});
            }
        }
    }
    return relation(privilege_columns(), std::move(rows));
}

QueryResult col_privs_view(const Engine&) { return relation(privilege_columns()); }

QueryResult objects_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    // Fills in the owner and the status that all object rows share, so the loops below supply only
    // name and type.
    const auto add = [&rows](const std::string& name, std::string_view type) {
        rows.push_back({std::string(kOwner), name, std::string(type), "VALID"});
    };
    // Objects are grouped by kind in a fixed order, and no sort is made across the groups. Only
    // the views are put in name order; the others keep the order of the list they come from.
    for (const TableDef& table : engine.store().tables) {
        if (is_listed(table)) add(table.name, "TABLE");
    }
    for (const std::string& name : sorted_view_names(engine)) add(name, "VIEW");
    for (const auto& entry : engine.plsql.routines) add(entry.first, "PROCEDURE");
    for (const SequenceDef& sequence : engine.sequences) add(sequence.name, "SEQUENCE");
    for (const TriggerDef& trigger : engine.triggers) add(trigger.name, "TRIGGER");
    for (const auto& entry : engine.plsql.packages) add(entry.first, "PACKAGE");
    return relation(
        {text_col("OWNER"), text_col("OBJECT_NAME"), text_col("OBJECT_TYPE"), text_col("STATUS")},
        std::move(rows));
}

// Answers its columns with no rows, so a query naming these columns still resolves and finds
// nothing.
QueryResult synonyms_view(const Engine&) {
    return relation({text_col("OWNER"), text_col("SYNONYM_NAME"), text_col("TABLE_OWNER"),
                     text_col("TABLE_NAME")});
}

QueryResult dependencies_view(const Engine&) {
    return relation({text_col("OWNER"), text_col("NAME"), text_col("TYPE"),
                     text_col("REFERENCED_NAME"), text_col("REFERENCED_TYPE")});
}

// One row per line of each routine's CREATE text; a line ends at LF or CR LF, and a final
// line end adds no empty line.
QueryResult source_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& [name, routine] : engine.plsql.routines) {
        // A view into the routine's own text, so splitting copies only the line that goes into a
        // row. A routine with empty source gives no rows.
        std::string_view rest = routine->source;
        for (std::uint64_t line = 1; !rest.empty(); ++line) {
            const std::size_t end = rest.find('\n');
            std::string_view text = rest.substr(0, end);
            if (text.ends_with('\r')) text.remove_suffix(1);
            rows.push_back(
                {std::string(kOwner), name, "PROCEDURE", count(line), std::string(text)});
            // Without an LF this was the last line, and rest must be emptied by hand: npos + 1 is
            // 0 and would start the same text again.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return relation(
        {text_col("OWNER"), text_col("NAME"), text_col("TYPE"), int8_col("LINE"), text_col("TEXT")},
        std::move(rows));
}

QueryResult pdbs_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const PluggableDatabase& pdb : engine.admin.pdbs) {
        rows.push_back({std::to_string(pdb.id), pdb.name, pdb.open_mode, pdb.admin_user});
    }
    return relation(
        {int8_col("PDB_ID"), text_col("PDB_NAME"), text_col("STATUS"), text_col("ADMIN_USER")},
        std::move(rows));
}

QueryResult cdb_tables_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const TableDef& table : engine.store().tables) {
        // All tables are reported under the one container name, whatever entries the list of
        // pluggable databases holds.
        if (is_listed(table)) rows.push_back({"CDB$ROOT", table.name, count(table.live_rows)});
    }
    return relation({text_col("CON_NAME"), text_col("TABLE_NAME"), int8_col("NUM_ROWS")},
                    std::move(rows));
}

QueryResult editions_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const EditionDef& edition : engine.editions) {
        // IS_DEFAULT is found by comparing names with the engine's current edition; if none
        // matches, every row reads NO.
        rows.push_back(
            {edition.name, edition.parent, edition.name == engine.current_edition ? "YES" : "NO"});
    }
    return relation(
        {text_col("EDITION_NAME"), text_col("PARENT_EDITION_NAME"), text_col("IS_DEFAULT")},
        std::move(rows));
}

// ALTER SYSTEM ADD SHARD keeps no shard, and nothing writes an audit trail: these views
// answer their columns and no rows.
QueryResult shards_view(const Engine&) {
    return relation({text_col("SHARD_NAME"), text_col("HOST"), text_col("STATUS")});
}

// Serves both UNIFIED_AUDIT_TRAIL and DBA_AUDIT_TRAIL.
QueryResult audit_trail_view(const Engine&) {
    return relation({text_col("USERNAME"), text_col("ACTION_NAME"), text_col("OBJECT_NAME"),
                     int8_col("EVENT_TIMESTAMP"), text_col("SQL_TEXT")});
}

QueryResult policies_view(const Engine& engine) {
    std::vector<ResultRow> rows;
    // Policies are stored by table, so a table with two policies gives two rows with the same
    // TABLE_NAME.
    for (const auto& [table, policies] : access_records(engine).rls_policies) {
        for (const RlsPolicy& policy : policies) {
            rows.push_back({table, policy.role, policy.expression, "ENABLED"});
        }
    }
    return relation({text_col("TABLE_NAME"), text_col("POLICY_USER"), text_col("PREDICATE"),
                     text_col("STATUS")},
                    std::move(rows));
}

QueryResult fga_audit_trail_view(const Engine&) {
    return relation({text_col("DB_USER"), text_col("OBJECT_NAME"), text_col("POLICY_NAME"),
                     text_col("SQL_TEXT"), int8_col("TIMESTAMP")});
}

struct DictionaryView {
    std::string_view name;
    // All views have this one signature, which is why functions that answer fixed or empty rows
    // take an engine too. The reference is const: a view may read the engine but not change it.
    QueryResult (*rows)(const Engine&);
};

// The DBA_, ALL_ and USER_ forms of a name share a function and so give the same rows. To add a
// view, write its function above and enter it here; the array takes its size from the entries.
constexpr DictionaryView kDictionaryViews[] = {
    {"DBA_TABLES", tables_view},
    {"ALL_TABLES", tables_view},
    {"USER_TABLES", tables_view},
    {"DBA_TAB_COLUMNS", tab_columns_view},
    {"ALL_TAB_COLUMNS", tab_columns_view},
    {"USER_TAB_COLUMNS", tab_columns_view},
    {"DBA_INDEXES", indexes_view},
    {"DBA_CONSTRAINTS", constraints_view},
    {"DBA_VIEWS", views_view},
    {"DBA_SEQUENCES", sequences_view},
    {"DBA_PROCEDURES", procedures_view},
    {"DBA_TRIGGERS", triggers_view},
    {"DBA_USERS", users_view},
    {"CDB_USERS", users_view},
    {"DBA_ROLES", roles_view},
    {"DBA_TAB_PRIVS", tab_privs_view},
    {"DBA_COL_PRIVS", col_privs_view},
    {"DBA_OBJECTS", objects_view},
    {"DBA_SYNONYMS", synonyms_view},
    {"DBA_DEPENDENCIES", dependencies_view},
    {"DBA_SOURCE", source_view},
    {"DBA_PDBS", pdbs_view},
    {"CDB_TABLES", cdb_tables_view},
    {"DBA_EDITIONS", editions_view},
    {"DBA_SHARDS", shards_view},
    {"UNIFIED_AUDIT_TRAIL", audit_trail_view},
    {"DBA_AUDIT_TRAIL", audit_trail_view},
    {"DBA_POLICIES", policies_view},
    {"DBA_FGA_AUDIT_TRAIL", fga_audit_trail_view},
};

}  // namespace

std::optional<QueryResult> dictionary_view_rows(const Engine& engine, std::string_view name) {
    for (const DictionaryView& view : kDictionaryViews) {
        // Letter case is ignored, and only the matching view is built.
        if (iequals_ascii(view.name, name)) return view.rows(engine);
    }
    // No value means the name is not a dictionary view; a known view with nothing to show returns
    // a result with no rows.
    return std::nullopt;
}

std::optional<QueryResult> dictionary_relation_rows(const Engine& engine, std::string_view name) {
    // The test is whether a result exists, not whether it has rows, so an empty dictionary view is
    // still the answer. A name known to both sources is answered by the dictionary.
    if (auto rows = dictionary_view_rows(engine, name)) return rows;
    return performance_view_rows(engine, name);
}

}  // namespace kivdb
