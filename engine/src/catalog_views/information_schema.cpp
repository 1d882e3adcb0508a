// The standard information schema: TABLES, TABLE_PRIVILEGES, COLUMNS and SCHEMATA of the
// current database.
// Every row names the catalog "kivdb" whatever database is current. PostgreSQL types these
// columns with the standard's domains, and a client reads each as its base type:
// sql_identifier as name, cardinal_number as int4, character_data and yes_or_no as varchar.
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "core/fraction_digits.h"
#include "core/text_util.h"
#include "expr/branch_types.h"
#include "schema/generated_columns.h"
#include "schema/serial_sequences.h"
#include "schema/user_account.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

constexpr std::string_view kCatalogName = kInformationSchemaCatalog;

std::string element_udt_name(ValueType type) {
    switch (type) {
        case ValueType::Integer:
        case ValueType::Serial: return "int4";
        case ValueType::BigInt: return "int8";
        case ValueType::SmallInt: return "int2";
        case ValueType::Boolean: return "bool";
        case ValueType::Real: return "float4";
        case ValueType::DoublePrecision: return "float8";
        case ValueType::Char: return "bpchar";
        default: return to_lower_ascii(type_name(type));
    }
}

// An array column's udt is its element's with a leading underscore ("_int4").
std::string udt_name(const ColumnDef& col) {
    if (col.value_type == ValueType::Array) return "_" + element_udt_name(col.array_element);
    return element_udt_name(col.value_type);
}

}  // namespace

QueryResult information_schema_tables(Engine&, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        const bool table = rel.kind == RelationKind::Table;
        if (!table && rel.kind != RelationKind::View) continue;
        rows.push_back({std::string(kCatalogName), "public", rel.name, table ? "BASE TABLE" : "VIEW",
                        null_cell(), null_cell(), null_cell(), null_cell(), null_cell(),
                        table ? "YES" : "NO", "NO", null_cell()});
    }
    return relation(
        {name_col("table_catalog"), name_col("table_schema"), name_col("table_name"),
         varchar_col("table_type"), name_col("self_referencing_column_name"),
         varchar_col("reference_generation"), name_col("user_defined_type_catalog"),
         name_col("user_defined_type_schema"), name_col("user_defined_type_name"),
         varchar_col("is_insertable_into"), varchar_col("is_typed"), varchar_col("commit_action")},
        std::move(rows));
}

namespace {

// The privileges a table's owner holds, in the order PostgreSQL lists them.
constexpr std::string_view kOwnerPrivileges[] = {"INSERT",     "SELECT",     "UPDATE", "DELETE",
                                                 "TRUNCATE", "REFERENCES", "TRIGGER"};

ResultRow privilege_row(const std::string& owner, const std::string& grantee,
                        const std::string& table, std::string_view privilege, bool grantable) {
    return {owner, grantee, std::string(kCatalogName), "public", table, std::string(privilege),
            grantable ? "YES" : "NO", privilege == "SELECT" ? "YES" : "NO"};
}

}  // namespace

// The owner's privileges on every table, then each account's grants: what GRANT recorded.
QueryResult information_schema_table_privileges(Engine& engine, const CatalogObjects& objects) {
    const std::vector<CatalogRole> roles = catalog_roles(engine);
    const std::string owner = roles.empty() ? std::string("admin") : roles.front().account->name;
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        if (rel.kind != RelationKind::Table && rel.kind != RelationKind::View) continue;
        for (const std::string_view word : kOwnerPrivileges) {
            rows.push_back(privilege_row(owner, owner, rel.name, word, true));
        }
        for (const CatalogRole& role : roles) {
            const auto granted = role.account->grants.find(to_lower_ascii(rel.name));
            if (role.account->name == owner || granted == role.account->grants.end()) continue;
            for (const std::string& word : granted->second) {
                rows.push_back(privilege_row(owner, role.account->name, rel.name, word, false));
            }
        }
    }
    return relation(
        {name_col("grantor"), name_col("grantee"), name_col("table_catalog"),
         name_col("table_schema"), name_col("table_name"), varchar_col("privilege_type"),
         varchar_col("is_grantable"), varchar_col("with_hierarchy")},
        std::move(rows));
}

namespace {

// The declared length of a VARCHAR(n) or CHAR(n) column.
std::string character_length(const ColumnDef& col) {
    const bool bounded = col.value_type == ValueType::Varchar || col.value_type == ValueType::Char;
    return bounded && col.length ? num(*col.length) : null_cell();
}

// Digits (binary for integers and floats, decimal for NUMERIC) and decimals of a number column,
// as PostgreSQL lists them.
std::string numeric_precision(const ColumnDef& col) {
    switch (col.value_type) {
        case ValueType::SmallInt: return num(16);
        case ValueType::Integer:
        case ValueType::Serial: return num(32);
        case ValueType::BigInt: return num(64);
        case ValueType::Real: return num(24);
        case ValueType::DoublePrecision: return num(53);
        case ValueType::Numeric:
            return col.numeric_modifier ? num(col.numeric_modifier->precision) : null_cell();
        default: return null_cell();
    }
}

std::string numeric_scale(const ColumnDef& col) {
    switch (col.value_type) {
        case ValueType::SmallInt:
        case ValueType::Integer:
        case ValueType::Serial:
        case ValueType::BigInt: return num(0);
        case ValueType::Numeric:
            return col.numeric_modifier ? num(col.numeric_modifier->scale) : null_cell();
        default: return null_cell();
    }
}

// Fractional digits of a second a date or time column keeps: its declared p, else 6 (0 for DATE).
std::string datetime_precision(const ColumnDef& col) {
    if (col.value_type == ValueType::Date) return num(0);
    if (const std::optional<int> digits = declared_fraction_digits(col)) return num(*digits);
    const bool timed = col.value_type == ValueType::Timestamp ||
                       col.value_type == ValueType::TimestampTz ||
                       col.value_type == ValueType::Time || col.value_type == ValueType::TimeTz ||
                       col.value_type == ValueType::Interval;
    return timed ? num(kMaxFractionDigits) : null_cell();
}

// The column's type as the standard names it: an array is ARRAY, any other type its
// PostgreSQL name without modifiers ("character varying", "timestamp with time zone").
std::string data_type(const ColumnDef& col) {
    return col.value_type == ValueType::Array ? "ARRAY" : expr::type_display_name(col.value_type);
}

std::string identity_generation(const Engine& engine, std::size_t table, std::size_t column) {
    if (!is_identity(engine, table, column)) return null_cell();
    return is_identity_always(engine, table, column) ? "ALWAYS" : "BY DEFAULT";
}

}  // namespace

QueryResult information_schema_columns(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        if (rel.kind != RelationKind::Table) continue;
        const TableDef& def = engine.store().tables[*rel.table];
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
            const ColumnDef& col = def.columns[c];
            const std::optional<std::string> generation =
                generation_expression(engine, *rel.table, c);
            // A generated column shows its expression as generation_expression, not as a default.
            const auto fallback =
                generation ? std::nullopt : column_default_expression(engine, *rel.table, c);
            const bool identity = is_identity(engine, *rel.table, c);
            rows.push_back({std::string(kCatalogName), "public", def.name, col.name,
                            num(static_cast<std::int64_t>(c) + 1), col.nullable ? "YES" : "NO",
                            data_type(col), fallback ? *fallback : null_cell(),
                            character_length(col), udt_name(col), numeric_precision(col),
                            numeric_scale(col), datetime_precision(col), identity ? "YES" : "NO",
                            identity_generation(engine, *rel.table, c),
                            generation ? "ALWAYS" : "NEVER",
                            generation ? shown_generation_expression(*generation) : null_cell()});
        }
    }
    return relation(
        {name_col("table_catalog"), name_col("table_schema"), name_col("table_name"),
         name_col("column_name"), int4_col("ordinal_position"), varchar_col("is_nullable"),
         varchar_col("data_type"), varchar_col("column_default"),
         int4_col("character_maximum_length"), name_col("udt_name"), int4_col("numeric_precision"),
         int4_col("numeric_scale"), int4_col("datetime_precision"), varchar_col("is_identity"),
         varchar_col("identity_generation"), varchar_col("is_generated"),
         varchar_col("generation_expression")},
        std::move(rows));
}

QueryResult information_schema_schemata(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const SchemaDef& schema : engine.schemas) {
        rows.push_back({std::string(kCatalogName), schema.name, schema.owner});
    }
    return relation({name_col("catalog_name"), name_col("schema_name"), name_col("schema_owner")},
                    std::move(rows));
}

}  // namespace kivdb
