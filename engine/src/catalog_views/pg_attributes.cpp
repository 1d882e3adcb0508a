// pg_catalog relations about columns: pg_attribute, pg_attrdef and pg_collation.
#include <array>

#include "catalog_views/builtin_types.h"
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "core/array_types.h"
#include "schema/generated_columns.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

using namespace catalog;

namespace {

// Turns column definitions into pg_attribute and pg_attrdef rows, and answers pg_collation with
// three fixed ones. A relation with a store position hands over its stored definitions; a view's
// are derived by running its query for no rows. Both kinds go through add_attribute_rows, where
// the optional table position decides whether defaults, identity and generation are looked up.
// atthasdef and pg_attrdef ask the same column_default_expression, so a column flagged in one has
// its row in the other.
constexpr std::int64_t kDefaultCollation = 100;

// Gives attlen in bytes, with -1 standing for variable length and returned for any type not
// listed. type_layout falls back on this number for types it can't find, so a new fixed-width type
// left out here would also be reported with extended storage there.
std::int64_t attribute_length(ValueType type) {
    switch (type) {
        case ValueType::Integer:
        case ValueType::Serial:
        case ValueType::Date:
        case ValueType::Real: return 4;
        case ValueType::BigInt:
        case ValueType::Timestamp:
        case ValueType::TimestampTz:
        case ValueType::Time:
        case ValueType::DoublePrecision: return 8;
        case ValueType::SmallInt: return 2;
        case ValueType::Boolean: return 1;
        case ValueType::TimeTz: return 12;
        case ValueType::Uuid:
        case ValueType::Interval: return 16;
        default: return -1;
    }
}

// 'a' for GENERATED ALWAYS AS IDENTITY, 'd' for BY DEFAULT, empty for any other column.
std::string identity_flag(const Engine& engine, std::optional<std::size_t> table, std::size_t c) {
    // The test for a table position comes first because the lookup dereferences it; a view's
    // column therefore has no identity flag.
    if (!table || !is_identity(engine, *table, c)) return "";
    return is_identity_always(engine, *table, c) ? "a" : "d";
}

// A column's storage and alignment are its type's, as pg_type lists them (an array's storage
// is extended, its alignment that of its elements): pg_dump writes ALTER COLUMN ... SET STORAGE
// for a column whose attstorage differs from its type's typstorage.
struct TypeLayout {
    std::string storage;
    std::string align;
};

// Tries three sources in turn: the type's own entry, then the entry of its element if it is an
// array, then a rule based on the length alone.
TypeLayout type_layout(std::int64_t type_oid, std::int64_t length) {
    if (const BuiltinType* type = builtin_type(type_oid)) {
        return {std::string(1, type->storage), std::string(1, type->align)};
    }
    // Only elements aligned 'd' pass their alignment on; an array of any other element, even one
    // aligned 'c', reads 'i'.
    if (const BuiltinType* element = builtin_array_element(type_oid)) {
        return {"x", element->align == 'd' ? "d" : "i"};
    }
    // Reached when neither lookup knows the type. Length -1 gives "x" and "i", 8 gives "p" and
    // "d", and any other length, such as 4, gives "p" and "c".
    return {length < 0 ? "x" : "p", length == 8 ? "d" : length < 0 ? "i" : "c"};
}

// `columns` is borrowed, not owned: the vector must outlive the call that receives this struct. An
// empty `table` means that no default, identity or generation expression is looked up.
struct AttributeRowSource {
    std::int64_t relid;
    const std::vector<ColumnDef>* columns;
    std::optional<std::size_t> table;  // store position, for defaults
};

void add_attribute_rows(const Engine& engine, const AttributeRowSource& source,
                        std::vector<ResultRow>& rows) {
    for (std::size_t c = 0; c < source.columns->size(); ++c) {
        const ColumnDef& col = (*source.columns)[c];
        const std::int64_t length = attribute_length(col.value_type);
        // Short-circuiting keeps the position from being dereferenced when there is none, and the
        // column then reads as having no default.
        const bool has_default =
            source.table && column_default_expression(engine, *source.table, c).has_value();
        // 's': a stored generated column, whose expression pg_attrdef holds.
        const bool generated = source.table && is_generated_column(engine, *source.table, c);
        const std::string identity = identity_flag(engine, source.table, c);
        const std::int64_t type_oid = column_type_oid(col);
        const TypeLayout layout = type_layout(type_oid, length);
        // The order here is that of the column list in pg_attribute_rows. Attribute numbers start
        // at 1, so the column at index 0 is written as 1.
        rows.push_back({num(source.relid),
                        col.name,
                        num(static_cast<std::int64_t>(c) + 1),
                        num(type_oid),
                        num(length),
                        flag(!col.nullable),
                        "f",
                        flag(has_default),
                        num(column_typmod(col)),
                        identity,
                        generated ? "s" : "",
                        "0",
                        "-1",
                        layout.storage,
                        "",
                        "0",
                        "t",
                        "0",
                        null_cell(),
                        null_cell(),
                        null_cell(),
                        layout.align,
                        "f",
                        null_cell()});
    }
}

// A view's columns are those of its query's result; a simple view's columns keep the
// declared lengths of the base table's columns of the same name.
std::vector<ColumnDef> view_columns(Engine& engine, const std::string& view) {
    // LIMIT 0 asks for the result's column list without fetching rows.
    const QueryResult r = run_nested_statement(engine, "SELECT * FROM " + view + " LIMIT 0");
    std::vector<ColumnDef> columns;
    // A view whose query fails yields no columns, so it simply has no pg_attribute rows and the
    // rest of the catalog is still listed.
    if (!r.ok) return columns;
    const ViewDef* def = engine.views.find(view);
    // Stays empty when the view is unknown, has no single base table, or names one the store
    // doesn't hold; the columns then keep ColumnDef's initial length.
    const auto base = def && def->base_table ? find_table_index(engine.store(), *def->base_table)
                                             : std::nullopt;
    for (const ResultColumn& rc : r.columns) {
        ColumnDef column;
        column.name = rc.name;
        column.value_type = rc.value_type;
        column.array_element = array_element_value_type(rc.oid);
        if (base) {
            const TableDef& table = engine.store().tables[*base];
            // The match is by output name. A column the view renames to something the base table
            // lacks finds nothing and gets no declared length.
            if (const auto at = find_column_index(table, rc.name)) {
                column.length = table.columns[*at].length;
            }
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

}  // namespace

QueryResult pg_attribute_rows(Engine& engine, const CatalogObjects& objects) {
    const TableStore& store = engine.store();
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        if (rel.kind == RelationKind::View) {
            const std::vector<ColumnDef> columns = view_columns(engine, rel.name);
            // `columns` is a local of this block and stays alive through the call that borrows it.
            // The empty position skips the lookups that need a stored table.
            add_attribute_rows(engine, {rel.oid, &columns, std::nullopt}, rows);
        } else if (rel.table && rel.kind != RelationKind::Index) {
            // Other relations with a store position still list their columns, but without the
            // position, so atthasdef is false for them. This agrees with pg_attrdef_rows, which
            // skips everything but tables.
            const bool table = rel.kind == RelationKind::Table;
            add_attribute_rows(engine,
                               {rel.oid, &store.tables[*rel.table].columns,
                                table ? rel.table : std::nullopt},
                               rows);
        }
    }
    return relation({oid_col("attrelid"), name_col("attname"), int2_col("attnum"),
                     oid_col("atttypid"), int2_col("attlen", ValueType::SmallInt),
                     bool_col("attnotnull"), bool_col("attisdropped"), bool_col("atthasdef"),
                     int4_col("atttypmod"), char_col("attidentity"), char_col("attgenerated"),
                     oid_col("attcollation"), int2_col("attstattarget"), char_col("attstorage"),
                     char_col("attcompression"), int4_col("attndims"), bool_col("attislocal"),
                     int4_col("attinhcount"), array_col("attacl", 1034),
                     array_col("attoptions", 1009), array_col("attfdwoptions", 1009),
                     char_col("attalign"), bool_col("atthasmissing"),
                     array_col("attmissingval", 2277)},
                    std::move(rows));
}

QueryResult pg_attrdef_rows(Engine& engine, const CatalogObjects& objects) {
    // A default's OID is its table's OID times 1,000 plus the column number: stable and unique.
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        // The position is dereferenced without a test below, so each relation of kind Table must
        // carry one.
        if (rel.kind != RelationKind::Table) continue;
        const TableDef& def = engine.store().tables[*rel.table];
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
            const std::int64_t attnum = static_cast<std::int64_t>(c) + 1;
            if (auto text = column_default_expression(engine, *rel.table, c)) {
                // Column 2 of a table with OID 16384 gets 16384002. pg_depend_rows and
                // add_owned_by repeat this arithmetic to point at the default, so a change here
                // must be made there too.
                rows.push_back({num(rel.oid * 1000 + attnum), num(rel.oid), num(attnum), *text});
            }
        }
    }
    return relation({oid_col("oid"), oid_col("adrelid"), int2_col("adnum"), text_col("adbin")},
                    std::move(rows));
}

// Reads nothing from the engine. The default collation leaves its collate and ctype names empty,
// while "C" and "POSIX" give their own names for both.
QueryResult pg_collation_rows(Engine&, const CatalogObjects&) {
    return relation({oid_col("oid"), name_col("collname"), oid_col("collnamespace"),
                     oid_col("collowner"), char_col("collprovider"), int4_col("collencoding"),
                     name_col("collcollate"), name_col("collctype")},
                    {{num(kDefaultCollation), "default", num(kCatalogNamespaceOid),
                      num(kAdminRoleOid), "d", "-1", "", ""},
                     {"950", "C", num(kCatalogNamespaceOid), num(kAdminRoleOid), "c", "-1", "C",
                      "C"},
                     {"951", "POSIX", num(kCatalogNamespaceOid), num(kAdminRoleOid), "c", "-1",
                      "POSIX", "POSIX"}});
}

}  // namespace kivdb
