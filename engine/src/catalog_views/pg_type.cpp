// pg_type: each built-in type and its array type, as PostgreSQL lists them. Clients build their
// decoders from it (ActiveRecord registers every type whose typinput is array_in as an array of
// its typelem), so an array column's type must be found here.
#include <string>

#include "catalog_views/builtin_types.h"
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "expr/type_input_calls.h"

namespace kivdb {

using namespace catalog;

namespace {

// The OID of a type's input function, as typinput holds it; 0 for none.
std::int64_t input_function(std::int64_t type_oid) {
    for (const TypeInputFunction& t : type_input_functions()) {
        if (t.type_oid == type_oid) return t.proc_oid;
    }
    return 0;
}

bool passed_by_value(std::int64_t length) {
    return length == 1 || length == 2 || length == 4 || length == 8;
}

struct TypeRowFields {
    std::int64_t oid;
    std::string name;
    std::int64_t length;
    std::int64_t collation;
    char kind;  // typtype
    std::int64_t element;
    std::int64_t array;
    char category;
    std::int64_t input;
    char align;
    char storage;
};

ResultRow type_row(const TypeRowFields& t) {
    return {num(t.oid),        t.name,
            num(t.length),     num(kCatalogNamespaceOid),
            num(t.collation),  std::string(1, t.kind),
            "0",               "f",
            num(t.element),    num(t.array),
            num(kAdminRoleOid), "0",
            std::string(1, t.category), ",",
            "-1",              "0",
            null_cell(),       "t",
            num(t.input),      null_cell(),
            std::string(1, t.storage), flag(passed_by_value(t.length)),
            std::string(1, t.align)};
}

// The array type of `t`: a varlena of its elements, read by array_in; arrays of 8-byte
// aligned elements are aligned so too.
TypeRowFields array_row(const BuiltinType& t) {
    return {t.array, "_" + std::string(t.name), -1, t.collation, 'b', t.oid, 0, 'A',
            kArrayInputOid, t.align == 'd' ? 'd' : 'i', 'x'};
}

}  // namespace

QueryResult pg_type_rows(Engine&, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const BuiltinType& t : builtin_types()) {
        const char kind = t.category == 'P' ? 'p' : 'b';
        rows.push_back(type_row({t.oid, std::string(t.name), t.length, t.collation, kind,
                                 t.element, t.array, t.category, input_function(t.oid), t.align,
                                 t.storage}));
        if (t.array != 0) rows.push_back(type_row(array_row(t)));
    }
    return relation({oid_col("oid"), name_col("typname"), int2_col("typlen"),
                     oid_col("typnamespace"), oid_col("typcollation"), char_col("typtype"),
                     oid_col("typbasetype"), bool_col("typnotnull"), oid_col("typelem"),
                     oid_col("typarray"), oid_col("typowner"), oid_col("typrelid"),
                     char_col("typcategory"), char_col("typdelim"), int4_col("typtypmod"),
                     int4_col("typndims"), text_col("typdefault"), bool_col("typisdefined"),
                     regproc_col("typinput"), array_col("typacl", 1034),
                     char_col("typstorage"), bool_col("typbyval"), char_col("typalign")},
                    std::move(rows));
}

}  // namespace kivdb
