// The fixed OIDs PostgreSQL gives its catalog relations: what a regclass cast of a catalog
// name answers and what the tableoid column of each catalog row holds.
#include <array>

#include "catalog_views/catalog_relations.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Maps catalog relation names to fixed object numbers by a linear search of a constant table, with
// no engine state involved. The row builders use the answer to fill tableoid, and a name with no
// entry gets no such column.
struct CatalogOid {
    std::string_view name;
    std::int64_t oid;
};

// A name listed here need not be readable as a relation: pg_cast has a number but no builder or
// fixed shape. The array size must match the entries, because a shortfall would leave entries with
// an empty name and OID 0.
constexpr std::array<CatalogOid, 51> kCatalogOids = {{
    {"pg_type", 1247},          {"pg_attribute", 1249},
    {"pg_proc", 1255},          {"pg_class", 1259},
    {"pg_authid", 1260},        {"pg_auth_members", 1261},
    {"pg_database", 1262},      {"pg_tablespace", 1213},
    {"pg_foreign_server", 1417}, {"pg_default_acl", 826},
    {"pg_sequence", 2224},      {"pg_foreign_data_wrapper", 2328},
    {"pg_aggregate", 2600},     {"pg_am", 2601},
    {"pg_amop", 2602},          {"pg_amproc", 2603},
    {"pg_attrdef", 2604},       {"pg_cast", 2605},
    {"pg_constraint", 2606},    {"pg_conversion", 2607},
    {"pg_depend", 2608},        {"pg_description", 2609},
    {"pg_index", 2610},         {"pg_inherits", 2611},
    {"pg_language", 2612},      {"pg_namespace", 2615},
    {"pg_opclass", 2616},       {"pg_operator", 2617},
    {"pg_rewrite", 2618},       {"pg_trigger", 2620},
    {"pg_opfamily", 2753},      {"pg_largeobject_metadata", 2995},
    {"pg_extension", 3079},     {"pg_foreign_table", 3118},
    {"pg_policy", 3256},        {"pg_partitioned_table", 3350},
    {"pg_statistic_ext", 3381}, {"pg_init_privs", 3394},
    {"pg_collation", 3456},     {"pg_event_trigger", 3466},
    {"pg_enum", 3501},          {"pg_range", 3541},
    {"pg_transform", 3576},     {"pg_ts_dict", 3600},
    {"pg_ts_parser", 3601},     {"pg_ts_config", 3602},
    {"pg_ts_template", 3764},   {"pg_subscription", 6100},
    {"pg_publication", 6104},   {"pg_publication_rel", 6106},
    {"pg_publication_namespace", 6237},
}};

}  // namespace

// Letter case is ignored, so callers need not lower the name first. The result is empty, not 0,
// for an unknown name.
std::optional<std::int64_t> catalog_relation_oid(std::string_view name) {
    for (const CatalogOid& entry : kCatalogOids) {
        if (iequals_ascii(entry.name, name)) return entry.oid;
    }
    return std::nullopt;
}

}  // namespace kivdb
