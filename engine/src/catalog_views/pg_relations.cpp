// pg_catalog relations about relations as wholes: pg_class, pg_namespace, pg_database,
// pg_tables, pg_views, pg_matviews, the sequence relations, access methods, tablespaces and
// the partition relations.
#include <algorithm>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// pg_class writes these access method OIDs in relam and pg_am lists the same ones, so a join of
// the two finds its row.
constexpr std::int64_t kHeapAm = 2;
constexpr std::int64_t kBtreeAm = 403;
constexpr std::int64_t kBigintOid = 20;

// The partition entry called `name`, or null when the table is no partition. The pointer leads
// into the engine's own list and holds only until that list changes.
const PartitionBound* partition_of(const Engine& engine, std::string_view name) {
    for (const PartitionBound& p : engine.partitions.partitions) {
        if (names_match(p.name, name)) return &p;
    }
    return nullptr;
}

// The pg_class and pg_tables columns that have to be gathered from other catalog objects. The
// defaults are what pg_class shows for a relation that is not a table.
struct TableFacts {
    std::int64_t checks = 0;
    bool has_index = false;
    bool has_triggers = false;
};

// Collects the facts by scanning every index, constraint and trigger for `table`, the table's
// position in the store. The cost is a full pass over those lists for each table listed.
TableFacts facts_of(const CatalogObjects& objects, std::size_t table) {
    TableFacts facts;
    for (const CatalogIndex& index : objects.indexes) facts.has_index |= index.table == table;
    for (const CatalogConstraint& c : objects.constraints) {
        if (c.table == table && c.type == ConstraintType::Check) ++facts.checks;
    }
    for (const CatalogTrigger& t : objects.triggers) facts.has_triggers |= t.table == table;
    // Foreign keys act through triggers on both tables, so PostgreSQL marks both.
    for (const CatalogConstraint& c : objects.constraints) {
        // A foreign key from orders to customers sets the flag for orders through c.table and for
        // customers through c.parent_table, even if neither has a trigger of its own.
        if (c.type == ConstraintType::Foreign) {
            facts.has_triggers |= c.table == table || c.parent_table == table;
        }
    }
    return facts;
}

// The relam value for a kind of relation. Kinds without storage of their own to access, such as
// sequences, get 0, PostgreSQL's mark for no access method.
std::int64_t access_method(RelationKind kind) {
    switch (kind) {
        case RelationKind::Table:
        case RelationKind::MaterializedView: return kHeapAm;
        case RelationKind::Index: return kBtreeAm;
        default: return 0;
    }
}

// Parents are looked up under their lower-cased names, so the name has to be folded before the
// search.
bool is_partitioned(const Engine& engine, std::string_view name) {
    return engine.partitions.parents.contains(to_lower_ascii(name));
}

}  // namespace

QueryResult pg_namespace_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const CatalogNamespace& ns : catalog_namespaces(engine)) {
        if (ns.name == "information_schema") continue;
        rows.push_back({num(ns.oid), ns.name, num(kAdminRoleOid), null_cell()});
    }
    return relation({oid_col("oid"), name_col("nspname"), oid_col("nspowner"),
                     array_col("nspacl", 1034)},
                    std::move(rows));
}

// Writes one row per catalog relation, whatever its kind. Facts that only tables have are looked
// up for tables alone and keep their defaults elsewhere. The cells are matched to the column list
// by position, so a column added to one must be added at the same place in the other.
QueryResult pg_class_rows(Engine& engine, const CatalogObjects& objects) {
    const TableStore& store = engine.store();
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        const bool table = rel.kind == RelationKind::Table;
        // A relation of kind Table must have its store position set, as it is dereferenced here
        // without a check.
        const TableFacts facts = table ? facts_of(objects, *rel.table) : TableFacts{};
        const PartitionBound* bound = table ? partition_of(engine, rel.name) : nullptr;
        const bool partitioned = table && is_partitioned(engine, rel.name);
        // True when the row and column counts may be read from the store. Indexes are excluded
        // even if they carry a table position, or they would report that table's counts as their
        // own.
        const bool stored = rel.table && rel.kind != RelationKind::Index;
        // Null for a relation without a table position; the uses of def below are guarded by
        // `stored`, which implies that the position is set.
        const TableDef* def = rel.table ? &store.tables[*rel.table] : nullptr;
        // The enumerators of RelationKind have relkind letters as their values, so the cast gives
        // the letter directly. Partitioned parents have kind Table in this catalog and need 'p'
        // put in its place.
        const char kind = partitioned ? 'p' : static_cast<char>(rel.kind);
        const std::int64_t tuples = stored ? static_cast<std::int64_t>(def->live_rows) : 0;
        // A stored relation counts its columns and an index its items, so an index on (a, b)
        // reports 2 whatever the width of its table. Other relations report 0.
        const std::size_t natts = stored ? def->columns.size()
                                  : rel.kind == RelationKind::Index
                                      ? objects.indexes[rel.index].items.size()
                                      : 0;
        // relispartition and relpartbound both come from `bound`: a partition has "t" and its
        // bound text, any other relation "f" and null.
        rows.push_back({num(rel.oid), rel.name, num(rel.namespace_oid), std::string(1, kind),
                        num(kAdminRoleOid), num(access_method(rel.kind)), num(facts.checks),
                        flag(facts.has_index), "f", flag(facts.has_triggers),
                        flag(table && engine.rls_enabled_tables.contains(to_lower_ascii(rel.name))),
                        "f", flag(bound != nullptr), "0", "0", "p", "d", "0",
                        bound ? bound->bound : null_cell(), num(tuples), "0",
                        num(static_cast<std::int64_t>(natts)), null_cell(), null_cell(), "0",
                        "0", "0", "t"});
    }
    return relation(
        {oid_col("oid"), name_col("relname"), oid_col("relnamespace"), char_col("relkind"),
         oid_col("relowner"), oid_col("relam"), int2_col("relchecks"), bool_col("relhasindex"),
         bool_col("relhasrules"), bool_col("relhastriggers"), bool_col("relrowsecurity"),
         bool_col("relforcerowsecurity"), bool_col("relispartition"), oid_col("reltablespace"),
         oid_col("reloftype"), char_col("relpersistence"), char_col("relreplident"),
         oid_col("reltoastrelid"), text_col("relpartbound"),
         {"reltuples", 700, ValueType::Real}, int4_col("relpages"), int2_col("relnatts"),
         array_col("reloptions", 1009), array_col("relacl", 1034), oid_col("reltype"),
         {"relfrozenxid", 28, ValueType::Integer}, {"relminmxid", 28, ValueType::Integer},
         bool_col("relispopulated")},
        std::move(rows));
}

QueryResult pg_database_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    // Databases are numbered by their place in the name list: the first gets kFirstDatabaseOid,
    // the second one more. The numbers therefore depend on the order of catalog_database_names.
    std::int64_t oid = kFirstDatabaseOid;
    for (const std::string& name : catalog_database_names(engine)) {
        rows.push_back({num(oid++), name, num(kAdminRoleOid), "6", "C.UTF-8", "C.UTF-8",
                        null_cell(), "f", "t", "-1", num(kDefaultTablespaceOid), "0", "0"});
    }
    return relation({oid_col("oid"), name_col("datname"), oid_col("datdba"), int4_col("encoding"),
                     name_col("datcollate"), name_col("datctype"), array_col("datacl", 1034),
                     bool_col("datistemplate"), bool_col("datallowconn"),
                     int4_col("datconnlimit"), oid_col("dattablespace"),
                     {"datfrozenxid", 28, ValueType::Integer},
                     {"datminmxid", 28, ValueType::Integer}},
                    std::move(rows));
}

// Lists the relations of kind Table, partitioned parents and partitions included, since both have
// that kind here. The index and trigger flags come from facts_of, as in pg_class, so the two
// relations agree.
QueryResult pg_tables_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        if (rel.kind != RelationKind::Table) continue;
        const TableFacts facts = facts_of(objects, *rel.table);
        // This view shows the schema by name, so the namespace OID is resolved back to one;
        // "public" stands if no namespace has that OID.
        std::string schema = "public";
        for (const CatalogNamespace& ns : catalog_namespaces(engine)) {
            if (ns.oid == rel.namespace_oid) schema = ns.name;
        }
        rows.push_back({schema, rel.name, "admin", null_cell(), flag(facts.has_index), "f",
                        flag(facts.has_triggers),
                        flag(engine.rls_enabled_tables.contains(to_lower_ascii(rel.name)))});
    }
    return relation({name_col("schemaname"), name_col("tablename"), name_col("tableowner"),
                     name_col("tablespace"), bool_col("hasindexes"), bool_col("hasrules"),
                     bool_col("hastriggers"), bool_col("rowsecurity")},
                    std::move(rows));
}

QueryResult pg_views_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const std::string& name : engine.views.names_in_definition_order()) {
        // The names come from the same registry that find searches, which is why its result is
        // dereferenced without a check.
        rows.push_back({"public", name, engine.views.find(name)->query, "admin"});
    }
    return relation({name_col("schemaname"), name_col("viewname"), text_col("definition"),
                     name_col("viewowner")},
                    std::move(rows));
}

QueryResult pg_matviews_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        if (rel.kind != RelationKind::MaterializedView) continue;
        // The definition is not in the catalog relation but under views.materialized, which must
        // hold an entry for exactly this name: the lookup has no fallback.
        rows.push_back({"public", rel.name, "admin", engine.views.materialized.at(rel.name).query,
                        "t"});
    }
    return relation({name_col("schemaname"), name_col("matviewname"), name_col("matviewowner"),
                     text_col("definition"), bool_col("ispopulated")},
                    std::move(rows));
}

// Goes through the relations rather than the sequences because seqrelid has to be the OID pg_class
// shows; rel.sequence then leads to the definition.
QueryResult pg_sequence_rows(Engine&, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        if (rel.kind != RelationKind::Sequence) continue;
        const SequenceDef& s = objects.sequences[rel.sequence];
        rows.push_back({num(rel.oid), num(kBigintOid), num(s.start), num(s.increment),
                        num(s.max_value), num(s.min_value), "1", flag(s.cycle)});
    }
    return relation({oid_col("seqrelid"), oid_col("seqtypid"), int8_col("seqstart"),
                     int8_col("seqincrement"), int8_col("seqmax"), int8_col("seqmin"),
                     int8_col("seqcache"), bool_col("seqcycle")},
                    std::move(rows));
}

// Names its sequences instead of giving OIDs, so it can read the definitions directly. Unlike
// pg_sequence it also shows the current value.
QueryResult pg_sequences_rows(Engine&, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const SequenceDef& s : objects.sequences) {
        rows.push_back({"public", s.name, num(s.current_value()), "admin", "bigint", num(s.start),
                        num(s.min_value), num(s.max_value), num(s.increment), flag(s.cycle),
                        "1"});
    }
    return relation({name_col("schemaname"), name_col("sequencename"), int8_col("last_value"),
                     name_col("sequenceowner"), text_col("data_type"), int8_col("start_value"),
                     int8_col("min_value"), int8_col("max_value"), int8_col("increment_by"),
                     bool_col("cycle"), int8_col("cache_size")},
                    std::move(rows));
}

QueryResult pg_am_rows(Engine&, const CatalogObjects&) {
    // amtype "t" marks a table access method and "i" an index one.
    return relation({oid_col("oid"), name_col("amname"), char_col("amtype"),
                     oid_col("amhandler")},
                    {{num(kHeapAm), "heap", "t", "0"}, {num(kBtreeAm), "btree", "i", "0"}});
}

QueryResult pg_tablespace_rows(Engine&, const CatalogObjects&) {
    // The first row has the OID that pg_database writes in dattablespace, so that each database's
    // tablespace can be found here.
    return relation({oid_col("oid"), name_col("spcname"), oid_col("spcowner")},
                    {{num(kDefaultTablespaceOid), "pg_default", num(kAdminRoleOid)},
                     {"1664", "pg_global", num(kAdminRoleOid)}});
}

// Links each partition to its parent by OID. A pair is listed only if both names are found among
// the catalog relations, so no row points to a missing one. inhseqno is 1 because a partition
// entry names a single parent.
QueryResult pg_inherits_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const PartitionBound& p : engine.partitions.partitions) {
        const CatalogRelation* child = objects.relation_by_name(p.name);
        const CatalogRelation* parent = objects.relation_by_name(p.parent);
        if (child && parent) rows.push_back({num(child->oid), num(parent->oid), "1", "f"});
    }
    return relation({oid_col("inhrelid"), oid_col("inhparent"), int4_col("inhseqno"),
                     bool_col("inhdetachpending")},
                    std::move(rows));
}

// One row per partitioned parent. partnatts is 1 because a parent records a single key column.
QueryResult pg_partitioned_table_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const auto& [name, parent] : engine.partitions.parents) {
        const CatalogRelation* rel = objects.relation_by_name(name);
        // A parent whose name finds no relation, or one without a table position, is skipped,
        // since its key column could not be looked up.
        if (!rel || !rel->table) continue;
        // The index counts from 0 while partattrs counts from 1, so a key in the third column has
        // index 2 and is written as "3". A key that is not found is written as "0".
        const auto key = find_column_index(engine.store().tables[*rel->table], parent.key);
        // LIST and HASH are compared exactly as spelled here; any other method is reported as
        // range.
        const std::string strategy = parent.method == "LIST" ? "l" : parent.method == "HASH" ? "h" : "r";
        rows.push_back({num(rel->oid), strategy, "1", "0", key ? num(*key + 1) : "0", "{0}"});
    }
    return relation({oid_col("partrelid"), char_col("partstrat"), int2_col("partnatts"),
                     oid_col("partdefid"), text_col("partattrs"), array_col("partclass", 1028)},
                    std::move(rows));
}

}  // namespace kivdb
