// The information schema's constraint views: TABLE_CONSTRAINTS, KEY_COLUMN_USAGE,
// REFERENTIAL_CONSTRAINTS, CONSTRAINT_COLUMN_USAGE and CHECK_CONSTRAINTS, built from the same
// numbered constraints pg_constraint lists, so both name a key alike.
// As PostgreSQL 15 does, every NOT NULL column also stands as a CHECK constraint named
// "<namespace oid>_<table oid>_<column number>_not_null" in TABLE_CONSTRAINTS and
// CHECK_CONSTRAINTS.
#include <algorithm>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "schema/foreign_keys.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// The relation a constraint hangs on, with its schema's name, as the views name them.
struct TableName {
    std::string schema;
    std::string name;
};

// Turns an index into the store's tables into the names shown to clients, going from index to oid
// to catalog relation to namespace. When no relation is listed under that oid, the name comes from
// the store's own definition and the schema stays "public".
TableName table_name(const Engine& engine, const CatalogObjects& objects, std::size_t table) {
    const CatalogRelation* rel = objects.relation_by_oid(objects.oid_of_table(table));
    TableName out{"public", rel != nullptr ? rel->name : engine.store().tables[table].name};
    // This return has to come before the loop, which reads the namespace oid through the relation
    // pointer. If no namespace matches that oid, the schema also stays "public".
    if (rel == nullptr) return out;
    for (const CatalogNamespace& ns : catalog_namespaces(engine)) {
        if (ns.oid == rel->namespace_oid) out.schema = ns.name;
    }
    return out;
}

std::string_view constraint_type_name(ConstraintType type) {
    switch (type) {
        case ConstraintType::Primary: return "PRIMARY KEY";
        case ConstraintType::Unique: return "UNIQUE";
        case ConstraintType::Foreign: return "FOREIGN KEY";
        // CHECK leaves the switch for the return below it, so the function has a result on every
        // path. Without a default label, a compiler that checks switches can point out a newly
        // added constraint type.
        case ConstraintType::Check: break;
    }
    return "CHECK";
}

// Tells the constraints that a foreign key can reference from the foreign keys and checks held in
// the same list.
bool is_key(ConstraintType type) {
    return type == ConstraintType::Primary || type == ConstraintType::Unique;
}

std::string yes_no(bool value) { return value ? "YES" : "NO"; }

// The primary key or unique constraint of the referenced table over the referenced columns,
// in any order: the one a foreign key leans on.
const CatalogConstraint* referenced_key(const CatalogObjects& objects,
                                        const CatalogConstraint& fk) {
    // Sorts copies, because the order inside the constraint is meaningful: it gives the ordinal
    // positions and pairs each column with its referenced one. Referenced columns {2, 0} and a key
    // over {0, 2} both become {0, 2} and match.
    std::vector<std::size_t> wanted = fk.parent_columns;
    std::sort(wanted.begin(), wanted.end());
    for (const CatalogConstraint& c : objects.constraints) {
        // Column numbers mean something only within one table, so the table must agree before the
        // column lists are compared.
        if (!is_key(c.type) || c.table != fk.parent_table) continue;
        std::vector<std::size_t> held = c.columns;
        std::sort(held.begin(), held.end());
        // The lists must be equal as a whole, so a key over {0, 1, 2} does not answer for {0, 1}.
        // If several keys cover the same columns, the first in catalog order wins. The pointer
        // refers into the catalog's own list and must not outlive it.
        if (held == wanted) return &c;
    }
    return nullptr;
}

// The NOT NULL columns of every listed table, each called upon with its table's name, the
// generated constraint name and the column.
template <typename Visit>
void for_each_not_null(const Engine& engine, const CatalogObjects& objects, Visit visit) {
    for (const CatalogRelation& rel : objects.relations) {
        // The table index is optional, so it is tested here before the lines below dereference it.
        if (rel.kind != RelationKind::Table || !rel.table) continue;
        const TableDef& def = engine.store().tables[*rel.table];
        const TableName table = table_name(engine, objects, *rel.table);
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
            if (def.columns[c].nullable) continue;
            // Columns count from zero in the store and from one in the name: the first column of
            // table 16384 in namespace 2200 gives "2200_16384_1_not_null". Both views that list
            // these rows get the name from here, so a client can join them on it.
            visit(table, num(rel.namespace_oid) + "_" + num(rel.oid) + "_" +
                             num(static_cast<std::int64_t>(c) + 1) + "_not_null",
                  def.columns[c]);
        }
    }
}

// Both indexes are zero-based and must be in range. The result refers to the name held in the
// engine's store, so copy it if it has to outlast a change to the table.
const std::string& column_name(const Engine& engine, std::size_t table, std::size_t column) {
    return engine.store().tables[table].columns[column].name;
}

}  // namespace

QueryResult information_schema_table_constraints(Engine& engine, const CatalogObjects& objects) {
    const std::string catalog(kInformationSchemaCatalog);
    std::vector<ResultRow> rows;
    for (const CatalogConstraint& c : objects.constraints) {
        const TableName t = table_name(engine, objects, c.table);
        // Cells follow the order of the headings given to relation() below, so a new column has to
        // be added in both places. The last cell is filled for UNIQUE alone: "NO" when nulls count
        // as equal, "YES" otherwise, and null for primary keys too.
        rows.push_back({catalog, t.schema, c.name, catalog, t.schema, t.name,
                        std::string(constraint_type_name(c.type)), yes_no(c.deferrable),
                        yes_no(c.initially_deferred), "YES",
                        c.type != ConstraintType::Unique ? null_cell()
                        : c.nulls_not_distinct           ? "NO"
                                                         : "YES"});
    }
    for_each_not_null(engine, objects, [&](const TableName& t, std::string name, const ColumnDef&) {
        rows.push_back({catalog, t.schema, std::move(name), catalog, t.schema, t.name, "CHECK",
                        "NO", "NO", "YES", null_cell()});
    });
    return relation({name_col("constraint_catalog"), name_col("constraint_schema"),
                     name_col("constraint_name"), name_col("table_catalog"),
                     name_col("table_schema"), name_col("table_name"),
                     varchar_col("constraint_type"), varchar_col("is_deferrable"),
                     varchar_col("initially_deferred"), varchar_col("enforced"),
                     varchar_col("nulls_distinct")},
                    std::move(rows));
}

// One row per column of a key or foreign key, numbered in the key; a foreign key's column
// also says where its referenced column stands in the referenced key.
QueryResult information_schema_key_column_usage(Engine& engine, const CatalogObjects& objects) {
    const std::string catalog(kInformationSchemaCatalog);
    std::vector<ResultRow> rows;
    for (const CatalogConstraint& c : objects.constraints) {
        // A CHECK has no key positions to number, so it gets no row here.
        if (c.type == ConstraintType::Check) continue;
        const TableName t = table_name(engine, objects, c.table);
        // Looked up once per constraint, since all its columns share one referenced key. It stays
        // null for primary and unique keys, which leaves their last cell null.
        const CatalogConstraint* key =
            c.type == ConstraintType::Foreign ? referenced_key(objects, c) : nullptr;
        for (std::size_t k = 0; k < c.columns.size(); ++k) {
            std::string in_key = null_cell();
            if (key != nullptr && k < c.parent_columns.size()) {
                // The search cannot miss, because referenced_key matched the same set of columns.
                // With referenced columns {1, 0} and a key stored as {0, 1}, the first foreign key
                // column gets position 2 and the second gets 1.
                const auto at =
                    std::find(key->columns.begin(), key->columns.end(), c.parent_columns[k]);
                in_key = num(at - key->columns.begin() + 1);
            }
            rows.push_back({catalog, t.schema, c.name, catalog, t.schema, t.name,
                            column_name(engine, c.table, c.columns[k]),
                            num(static_cast<std::int64_t>(k) + 1), std::move(in_key)});
        }
    }
    return relation({name_col("constraint_catalog"), name_col("constraint_schema"),
                     name_col("constraint_name"), name_col("table_catalog"),
                     name_col("table_schema"), name_col("table_name"), name_col("column_name"),
                     int4_col("ordinal_position"), int4_col("position_in_unique_constraint")},
                    std::move(rows));
}

QueryResult information_schema_referential_constraints(Engine& engine,
                                                       const CatalogObjects& objects) {
    const std::string catalog(kInformationSchemaCatalog);
    std::vector<ResultRow> rows;
    for (const CatalogConstraint& c : objects.constraints) {
        if (c.type != ConstraintType::Foreign) continue;
        const TableName t = table_name(engine, objects, c.table);
        // A foreign key with no matching key still gets a row, with its three unique_constraint
        // cells null. When there is a key, it belongs to the parent table, so the parent's schema
        // is also the key's schema.
        const CatalogConstraint* key = referenced_key(objects, c);
        const TableName parent = table_name(engine, objects, c.parent_table);
        rows.push_back({catalog, t.schema, c.name, key ? catalog : null_cell(),
                        key ? parent.schema : null_cell(), key ? key->name : null_cell(),
                        c.match_full ? "FULL" : "NONE", referential_action_word(c.on_update),
                        referential_action_word(c.on_delete)});
    }
    return relation({name_col("constraint_catalog"), name_col("constraint_schema"),
                     name_col("constraint_name"), name_col("unique_constraint_catalog"),
                     name_col("unique_constraint_schema"), name_col("unique_constraint_name"),
                     varchar_col("match_option"), varchar_col("update_rule"),
                     varchar_col("delete_rule")},
                    std::move(rows));
}

// The columns each constraint reads: a key's own, a foreign key's referenced ones, the columns
// a CHECK names.
QueryResult information_schema_constraint_column_usage(Engine& engine,
                                                       const CatalogObjects& objects) {
    const std::string catalog(kInformationSchemaCatalog);
    std::vector<ResultRow> rows;
    for (const CatalogConstraint& c : objects.constraints) {
        const bool foreign = c.type == ConstraintType::Foreign;
        // The table has to switch together with the column list: a foreign key's parent_columns
        // are numbered in the parent table, not in the one that declares the key.
        const std::size_t table = foreign ? c.parent_table : c.table;
        const TableName owner = table_name(engine, objects, c.table);
        const TableName used = table_name(engine, objects, table);
        for (const std::size_t column : foreign ? c.parent_columns : c.columns) {
            // The first four cells describe the column used, the last three the constraint under
            // its own table's schema. A foreign key from orders to customers(id) therefore lists
            // customers and id beside the constraint declared on orders.
            rows.push_back({catalog, used.schema, used.name, column_name(engine, table, column),
                            catalog, owner.schema, c.name});
        }
    }
    return relation({name_col("table_catalog"), name_col("table_schema"), name_col("table_name"),
                     name_col("column_name"), name_col("constraint_catalog"),
                     name_col("constraint_schema"), name_col("constraint_name")},
                    std::move(rows));
}

// Declared checks come first, then one row per NOT NULL column. For the declared ones, substr(6)
// drops the six characters of "CHECK " with its space, so "CHECK (a > 0)" becomes "(a > 0)". This
// relies on the definition text starting with exactly that prefix.
QueryResult information_schema_check_constraints(Engine& engine, const CatalogObjects& objects) {
    const std::string catalog(kInformationSchemaCatalog);
    std::vector<ResultRow> rows;
    for (const CatalogConstraint& c : objects.constraints) {
        if (c.type != ConstraintType::Check) continue;
        // The definition "CHECK (…)" without its keyword, as PostgreSQL cuts it.
        rows.push_back({catalog, table_name(engine, objects, c.table).schema, c.name,
                        constraint_definition_text(engine, c).substr(6)});
    }
    for_each_not_null(engine, objects,
                      [&](const TableName& t, std::string name, const ColumnDef& column) {
                          rows.push_back({catalog, t.schema, std::move(name),
                                          column.name + " IS NOT NULL"});
                      });
    return relation({name_col("constraint_catalog"), name_col("constraint_schema"),
                     name_col("constraint_name"), varchar_col("check_clause")},
                    std::move(rows));
}

}  // namespace kivdb
