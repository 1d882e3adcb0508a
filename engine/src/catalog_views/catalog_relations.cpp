// The names of the catalog relations and the builder or fixed shape behind each.
#include "catalog_views/catalog_relations.h"

#include <algorithm>
#include <array>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "catalog_views/server_settings.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "core/volatile_draws.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// Turns a catalog relation name from a FROM clause into columns and rows. The entry points
// lower-case schema and name, then look in the information_schema table, or in the pg_catalog
// builders, the fixed shapes and finally pg_extension. A builder receives objects collected for
// that one call, and a pg_catalog answer may gain a tableoid column on its way out. Reading rows
// and describing columns share this path and differ only in the with_rows flag, so both see the
// same columns. The catalog table functions at the end are matched by name on their own and do not
// pass through these tables.
struct NamedBuilder {
    std::string_view name;
    CatalogBuilder build;
};

// Names stand in lower case because the lookup compares them exactly with an already lowered name.
// The array size must equal the number of entries: with fewer entries than the size, the rest
// would have an empty name and no builder. pg_roles and pg_authid share one builder, yet only
// pg_authid has a fixed OID and so gains tableoid.
constexpr std::array<NamedBuilder, 37> kPgCatalog = {{
    {"pg_namespace", &pg_namespace_rows},
    {"pg_class", &pg_class_rows},
    {"pg_database", &pg_database_rows},
    {"pg_tables", &pg_tables_rows},
    {"pg_views", &pg_views_rows},
    {"pg_matviews", &pg_matviews_rows},
    {"pg_sequence", &pg_sequence_rows},
    {"pg_sequences", &pg_sequences_rows},
    {"pg_am", &pg_am_rows},
    {"pg_tablespace", &pg_tablespace_rows},
    {"pg_inherits", &pg_inherits_rows},
    {"pg_partitioned_table", &pg_partitioned_table_rows},
    {"pg_attribute", &pg_attribute_rows},
    {"pg_attrdef", &pg_attrdef_rows},
    {"pg_type", &pg_type_rows},
    {"pg_collation", &pg_collation_rows},
    {"pg_index", &pg_index_rows},
    {"pg_indexes", &pg_indexes_rows},
    {"pg_constraint", &pg_constraint_rows},
    {"pg_trigger", &pg_trigger_rows},
    {"pg_roles", &pg_roles_rows},
    {"pg_authid", &pg_roles_rows},
    {"pg_user", &pg_user_rows},
    {"pg_auth_members", &pg_auth_members_rows},
    {"pg_policy", &pg_policy_rows},
    {"pg_policies", &pg_policies_rows},
    {"pg_proc", &pg_proc_rows},
    {"pg_operator", &pg_operator_rows},
    {"pg_functions", &pg_functions_rows},
    {"pg_publication", &pg_publication_rows},
    {"pg_publication_tables", &pg_publication_tables_rows},
    {"pg_language", &pg_language_rows},
    {"pg_depend", &pg_depend_rows},
    {"pg_rewrite", &pg_rewrite_rows},
    {"pg_description", &pg_description_rows},
    {"pg_settings", &pg_settings_rows},
    {"pg_stat_activity", &pg_stat_activity_rows},
}};

// These names are reached only when the query writes the information_schema prefix. An unqualified
// "tables" or "columns" is not taken as a catalog relation, so user tables may carry such names.
constexpr std::array<NamedBuilder, 9> kInformationSchema = {{
    {"tables", &information_schema_tables},
    {"table_privileges", &information_schema_table_privileges},
    {"columns", &information_schema_columns},
    {"schemata", &information_schema_schemata},
    {"table_constraints", &information_schema_table_constraints},
    {"key_column_usage", &information_schema_key_column_usage},
    {"referential_constraints", &information_schema_referential_constraints},
    {"constraint_column_usage", &information_schema_constraint_column_usage},
    {"check_constraints", &information_schema_check_constraints},
}};

// The relations that show the running server (its sessions, locks and the settings each
// session holds): a replay of the log would read other rows.
constexpr std::array<std::string_view, 3> kServerStateRelations = {"pg_stat_activity", "pg_locks",
                                                                   "pg_settings"};

// Relations whose records the engine does not keep: their columns and no rows. Each column
// is written "name:kind" with the kind o oid, n name, c char, t text, b bool, 2 int2, 4 int4,
// r regproc.
struct FixedShape {
    std::string_view name;
    // Items are separated by exactly one blank, and each needs a colon followed by its kind
    // letter. Where a list runs over several literals, each literal but the last ends in a blank,
    // since the compiler joins them with nothing between.
    std::string_view columns;
};

// pg_locks stands here and in kServerStateRelations too: it gives no rows, but reading it still
// counts as a read of server state.
constexpr std::array<FixedShape, 17> kEmptyRelations = {{
    {"pg_statistic_ext",
     "oid:o stxrelid:o stxname:n stxnamespace:o stxowner:o stxstattarget:4 stxkeys:t "
     "stxkind:t"},
    {"pg_publication_rel", "oid:o prpubid:o prrelid:o prqual:t prattrs:t"},
    {"pg_publication_namespace", "oid:o pnpubid:o pnnspid:o"},
    {"pg_foreign_data_wrapper",
     "oid:o fdwname:n fdwowner:o fdwhandler:o fdwvalidator:o fdwacl:t fdwoptions:t"},
    {"pg_foreign_server",
     "oid:o srvname:n srvowner:o srvfdw:o srvtype:t srvversion:t srvacl:t srvoptions:t"},
    {"pg_foreign_table", "ftrelid:o ftserver:o ftoptions:t"},
    {"pg_replication_slots", "slot_name:t plugin:t active:b"},
    {"pg_locks", "locktype:t relation:t mode:t granted:b"},
    {"pg_subscription",
     "oid:o subdbid:o subname:n subowner:o subenabled:b subbinary:b substream:b "
     "subtwophasestate:c subdisableonerr:b subconninfo:t subslotname:n subsynccommit:t "
     "subpublications:t"},
    {"pg_event_trigger",
     "oid:o evtname:n evtevent:n evtowner:o evtfoid:o evtenabled:c evttags:t"},
    // No access-method members, operator classes or initial privileges of their own:
    // pg_dump joins these to the relations it reads.
    {"pg_db_role_setting", "setdatabase:o setrole:o setconfig:t"},
    {"pg_init_privs", "objoid:o classoid:o objsubid:4 privtype:c initprivs:t"},
    {"pg_opclass",
     "oid:o opcmethod:o opcname:n opcnamespace:o opcowner:o opcfamily:o opcintype:o "
     "opcdefault:b"},
    {"pg_amop", "oid:o amopfamily:o amoplefttype:o amoprighttype:o amopstrategy:2 amopopr:o"},
    {"pg_amproc",
     "oid:o amprocfamily:o amproclefttype:o amprocrighttype:o amprocnum:2 amproc:o"},
    {"pg_enum", "oid:o enumtypid:o enumsortorder:t enumlabel:n"},
    // No range types: ORMs join pg_type to it when they read the types at connect.
    {"pg_range",
     "rngtypid:o rngsubtype:o rngmultitypid:o rngcollation:o rngsubopc:o rngcanonical:r "
     "rngsubdiff:r"},
}};

// The letter 't' has no case of its own: it takes the default, as would a letter not listed here.
ResultColumn column_of_kind(std::string name, char kind) {
    switch (kind) {
        case 'o': return oid_col(std::move(name));
        case 'n': return name_col(std::move(name));
        case 'c': return char_col(std::move(name));
        case 'b': return bool_col(std::move(name));
        case '2': return int2_col(std::move(name));
        case '4': return int4_col(std::move(name));
        case 'r': return regproc_col(std::move(name));
        default: return text_col(std::move(name));
    }
}

// Walks the column list one item at a time. With "oid:o prqual:t" the first blank is at 5, so the
// item is "oid:o", its colon is at 3 and the kind is the letter at 4. The second item has no blank
// after it and ends the loop.
QueryResult fixed_relation(const FixedShape& shape) {
    std::vector<ResultColumn> columns;
    std::string_view rest = shape.columns;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        // For the last item blank is npos, and substr then takes all that is left.
        const std::string_view item = rest.substr(0, blank);
        const std::size_t colon = item.find(':');
        columns.push_back(column_of_kind(std::string(item.substr(0, colon)), item[colon + 1]));
        // The npos test is needed to end the loop: npos + 1 wraps to 0, so substr would hand back
        // the same text forever.
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return relation(std::move(columns));
}


// The single row is fixed and reads nothing from the engine. It is also built when only the
// columns are wanted; the caller then drops it.
QueryResult pg_extension_rows() {
    return relation({text_col("extname"), text_col("extversion"), oid_col("oid"),
                     oid_col("extnamespace"), oid_col("extowner"), bool_col("extrelocatable"),
                     array_col("extconfig", 1028), array_col("extcondition", 1009)},
                    {{"veltra", "1.4a", "13500", num(kCatalogNamespaceOid), num(kAdminRoleOid),
                      "f", null_cell(), null_cell()}});
}

// The tableoid column after the relation's own, for a catalog with a fixed OID.
QueryResult with_table_oid(QueryResult rows, std::string_view name) {
    // A relation without a fixed OID, such as pg_tables, goes back unchanged.
    const auto oid = catalog_relation_oid(name);
    if (!oid) return rows;
    rows.columns.push_back(oid_col(std::string(kTableOidColumn)));
    // Every row gets the extra cell, so rows stay as wide as the column list.
    for (ResultRow& row : rows.rows) row.push_back(num(*oid));
    return rows;
}

// An unqualified name needs the pg_ prefix to count as a catalog name. Passing this test does not
// mean the relation exists: an unknown pg_ name still ends in nullopt further on.
bool is_catalog_name(std::string_view lower_schema, std::string_view lower) {
    return lower_schema == "pg_catalog" || lower_schema == "information_schema" ||
           (lower_schema.empty() && lower.starts_with("pg_"));
}

// The objects a builder reads: the live ones, or none when only the columns are wanted (the
// builders then make no rows, or only their fixed ones).
CatalogObjects builder_objects(const Engine& engine, bool with_rows) {
    // Collecting walks the whole engine state, so a describe skips it and hands the builder an
    // empty set.
    return with_rows ? collect_catalog_objects(engine) : CatalogObjects{};
}

std::optional<QueryResult> pg_catalog_relation_of(Engine& engine, const std::string& name,
                                                  bool with_rows) {
    // Only a read of rows is noted. Describing the columns reveals nothing of the running server,
    // so it leaves no mark. The note is made before the builder runs.
    if (with_rows && std::find(kServerStateRelations.begin(), kServerStateRelations.end(), name) !=
                         kServerStateRelations.end()) {
        note_server_state_read();
    }
    for (const NamedBuilder& entry : kPgCatalog) {
        if (entry.name == name) return entry.build(engine, builder_objects(engine, with_rows));
    }
    for (const FixedShape& shape : kEmptyRelations) {
        if (shape.name == name) return fixed_relation(shape);
    }
    if (name == "pg_extension") return pg_extension_rows();
    // No value means that the name is unknown here, which differs from a known relation with no
    // rows.
    return std::nullopt;
}

std::optional<QueryResult> pg_catalog_relation(Engine& engine, const std::string& name,
                                               bool with_rows) {
    auto rows = pg_catalog_relation_of(engine, name, with_rows);
    if (!rows) return rows;
    return with_table_oid(std::move(*rows), name);
}

std::optional<QueryResult> catalog_relation(Engine& engine, std::string_view schema,
                                            std::string_view name, bool with_rows) {
    const std::string lower_schema = to_lower_ascii(schema);
    // Lowering once here lets the tables below be searched with plain equality.
    const std::string lower = to_lower_ascii(name);
    if (lower_schema == "information_schema") {
        for (const NamedBuilder& entry : kInformationSchema) {
            if (entry.name == lower) return entry.build(engine, builder_objects(engine, with_rows));
        }
        // Stops here rather than trying the pg_catalog names, so information_schema.pg_class is
        // not found.
        return std::nullopt;
    }
    if (!is_catalog_name(lower_schema, lower)) return std::nullopt;
    return pg_catalog_relation(engine, lower, with_rows);
}

}  // namespace

std::optional<QueryResult> catalog_relation_rows(Engine& engine, std::string_view schema,
                                                 std::string_view name) {
    return catalog_relation(engine, schema, name, true);
}

std::optional<std::vector<ResultColumn>> catalog_relation_columns(Engine& engine,
                                                                  std::string_view schema,
                                                                  std::string_view name) {
    // Without rows the builder still returns its full column list, tableoid included where the
    // relation has one.
    auto shape = catalog_relation(engine, schema, name, false);
    if (!shape) return std::nullopt;
    return std::move(shape->columns);
}

namespace {

constexpr std::string_view kPartitionAncestors = "pg_partition_ancestors";

std::vector<ResultColumn> partition_ancestors_columns() { return {oid_col("relid")}; }

// pg_options_to_table(options): the name=value items of an options array. No object here
// takes storage or server options, so the list is always empty.
constexpr std::string_view kOptionsToTable = "pg_options_to_table";

std::vector<ResultColumn> options_columns() {
    return {text_col("option_name"), text_col("option_value")};
}

}  // namespace

std::optional<std::vector<ResultColumn>> catalog_table_function_columns(std::string_view name) {
    if (iequals_ascii(name, kOptionsToTable)) return options_columns();
    if (!iequals_ascii(name, kPartitionAncestors)) return std::nullopt;
    return partition_ancestors_columns();
}

std::optional<QueryResult> catalog_table_function(Engine& engine, std::string_view name,
                                                  std::string_view arguments) {
    // The arguments are not looked at, since the answer is empty whatever they hold.
    if (iequals_ascii(name, kOptionsToTable)) return relation(options_columns());
    if (!iequals_ascii(name, kPartitionAncestors)) return std::nullopt;
    // The argument may be a quoted name or a bare OID; after trimming and unquoting both are
    // compared as text.
    const std::string written = unquote_literal(trim(arguments));
    const CatalogObjects objects = collect_catalog_objects(engine);
    const CatalogRelation* rel = objects.relation_by_name(written);
    for (const CatalogRelation& candidate : objects.relations) {
        // An OID match replaces a match by name. The numbers are compared in their printed form,
        // so "16385" matches and "016385" does not.
        if (num(candidate.oid) == written) rel = &candidate;
    }
    std::vector<ResultRow> rows;
    // Each partition names its parent; the chain ends at a table that is no partition.
    for (std::size_t depth = 0; rel != nullptr && depth <= objects.relations.size(); ++depth) {
        // The relation itself comes first, then each parent. If orders is 16385 and its partition
        // p1 is 16386, asking for p1 gives 16386 and then 16385. An argument that matches no
        // relation gives the column and no rows. The depth limit stops the walk if the parent
        // links ever form a ring.
        rows.push_back({num(rel->oid)});
        const CatalogRelation* parent = nullptr;
        // The whole list is read without a break, so if a name appeared twice the last entry would
        // decide the parent.
        for (const PartitionBound& p : engine.partitions.partitions) {
            if (names_match(p.name, rel->name)) parent = objects.relation_by_name(p.parent);
        }
        // A null parent ends the loop. The pointers stay valid because objects lives until the
        // function returns and its relations are not changed.
        rel = parent;
    }
    return relation(partition_ancestors_columns(), std::move(rows));
}

}  // namespace kivdb
