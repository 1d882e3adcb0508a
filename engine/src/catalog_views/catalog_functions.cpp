// The functions PostgreSQL tools call over catalog rows: names of OIDs (pg_get_userbyid,
// format_type), definitions (pg_get_indexdef, pg_get_constraintdef, pg_get_triggerdef,
// pg_get_viewdef, pg_get_expr), visibility tests, sizes, descriptions and the reg casts.
// Every OID is looked up in the objects numbered from the live engine at the call.
#include <array>
#include <charconv>

#include "catalog_views/builtin_types.h"
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_objects.h"
#include "catalog_views/catalog_relations.h"
#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "expr/functions/quoted_literal.h"
#include "expr/type_input_calls.h"
#include "expr/value_text.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"

namespace kivdb {

namespace {

constexpr std::int64_t kEmptyTableBytes = 8192;
constexpr std::int64_t kBytesPerRowSlot = 128;

std::optional<std::int64_t> oid_value(std::string_view text) {
    text = trim(text);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Engine& engine_of(const CallArgs& a) { return *a.env().engine; }

// The relation an argument names: an OID, or a relation name (schema prefix and quotes read).
const CatalogRelation* relation_arg(const CatalogObjects& objects, const std::string& value) {
    if (const auto oid = oid_value(value)) return objects.relation_by_oid(*oid);
    const auto parts = split_qualified_name(value);
    return parts.empty() ? nullptr : objects.relation_by_name(parts.back());
}

std::string fn_pg_get_userbyid(const CallArgs& a) {
    const auto oid = oid_value(a.value(0));
    for (const CatalogRole& role : catalog_roles(engine_of(a))) {
        if (oid && role.oid == *oid) return role.account->name;
    }
    return "unknown (OID=" + a.value(0) + ")";
}

std::string fn_pg_encoding_to_char(const CallArgs& a) {
    return a.value(0) == "6" ? "UTF8" : a.value(0) == "0" ? "SQL_ASCII" : "";
}

std::string fn_true(const CallArgs&) { return "true"; }
std::string fn_null(const CallArgs&) { return null_text(); }

// The name of a type with its modifier: "character varying(10)", "numeric(5,2)[]".
std::string formatted_type(std::int64_t oid, std::int64_t typmod) {
    // An array's modifier is its elements'.
    if (const BuiltinType* element = builtin_array_element(oid); element && typmod >= 0) {
        return formatted_type(element->oid, typmod) + "[]";
    }
    std::optional<std::string> known = builtin_type_sql_name(oid);
    if (!known) return "???";
    std::string name = std::move(*known);
    if (typmod >= 4 && (oid == 1043 || oid == 1042)) {
        name += "(" + std::to_string(typmod - 4) + ")";
    } else if (typmod >= 4 && oid == 1700) {
        const std::int64_t packed = typmod - 4;
        name += "(" + std::to_string(packed >> 16) + "," + std::to_string(packed & 0xFFFF) + ")";
    } else if (typmod >= 0 && (oid == 1114 || oid == 1184 || oid == 1083 || oid == 1266)) {
        // "timestamp(3) with time zone", "time(3) without time zone".
        name.insert(name.find(' '), "(" + std::to_string(typmod) + ")");
    } else if (typmod >= 0 && oid == 1186 && (typmod & 0xFFFF) != 0xFFFF) {
        name += "(" + std::to_string(typmod & 0xFFFF) + ")";
    }
    return name;
}

std::string fn_format_type(const CallArgs& a) {
    const auto oid = oid_value(a.value(0));
    // A missing or negative type modifier means none, as for PostgreSQL's -1.
    const std::int64_t typmod = a.count() > 1 ? oid_value(a.value(1)).value_or(-1) : -1;
    if (!oid) return null_text();
    return formatted_type(*oid, typmod);
}

std::string type_name_of_oid(std::int64_t oid) {
    return builtin_type_sql_name(oid).value_or("???");
}

// The description of the stored routine whose OID the first argument holds; `otherwise` for a
// built-in.
template <typename Describe>
std::string describe_routine(const CallArgs& a, std::string otherwise, Describe describe) {
    const auto oid = oid_value(a.value(0));
    const CatalogObjects objects = collect_catalog_objects(engine_of(a));
    const CatalogRoutine* routine = oid ? objects.routine_by_oid(*oid) : nullptr;
    return routine ? describe(routine->routine) : otherwise;
}

// A function's result type; NULL for a procedure, as PostgreSQL's \df leaves it blank.
std::string fn_pg_get_function_result(const CallArgs& a) {
    return describe_routine(a, null_text(), [](const RoutineListing& r) {
        return r.is_function ? type_name_of_oid(routine_type_oid(r.return_type)) : null_text();
    });
}

// "a integer, OUT b text": each argument's mode, name and type. As PostgreSQL writes them, a
// function's IN arguments go without their mode and a procedure's with it.
std::string fn_pg_get_function_arguments(const CallArgs& a) {
    return describe_routine(a, "", [](const RoutineListing& r) {
        std::string out;
        for (std::size_t i = 0; i < r.arg_types.size(); ++i) {
            if (i > 0) out += ", ";
            if (!r.arg_modes[i].empty()) {
                out += r.arg_modes[i] + " ";
            } else if (!r.is_function) {
                out += "IN ";
            }
            if (!r.arg_names[i].empty()) out += r.arg_names[i] + " ";
            out += type_name_of_oid(routine_type_oid(r.arg_types[i]));
        }
        return out;
    });
}

// The stored expression text is already PostgreSQL's rendering.
// Whether the call's argument at `i` asks for the pretty form (true).
bool pretty_asked(const CallArgs& a, std::size_t i) {
    return a.count() > i && truth_of(a.value(i)) == Truth::True;
}

// The pretty form drops the parentheses around a whole expression: "a * 2", not "(a * 2)".
std::string fn_pg_get_expr(const CallArgs& a) {
    std::string text = a.value(0);
    if (pretty_asked(a, 2) && is_enclosed_in_parens(text)) {
        if (const std::optional<std::string_view> inner = strip_outer_parens(text)) {
            return std::string(*inner);
        }
    }
    return text;
}

// The description of the object in `list` whose OID the first argument holds, or NULL.
template <typename Item, typename Describe>
std::string describe_by_oid(const CallArgs& a, std::vector<Item> CatalogObjects::*list,
                            Describe describe) {
    const auto oid = oid_value(a.value(0));
    const CatalogObjects objects = collect_catalog_objects(engine_of(a));
    for (const Item& item : objects.*list) {
        if (oid && item.oid == *oid) return describe(engine_of(a), item);
    }
    return null_text();
}

// pg_get_indexdef(index[, column, pretty]): the whole definition for column 0, else that key
// alone; an empty text for a column past the last key.
std::string fn_pg_get_indexdef(const CallArgs& a) {
    const std::optional<std::int64_t> column =
        a.count() > 1 ? oid_value(a.value(1)) : std::optional<std::int64_t>(0);
    if (!column) return null_text();
    if (*column != 0) {
        return describe_by_oid(a, &CatalogObjects::indexes,
                               [&](const Engine&, const CatalogIndex& index) {
                                   const auto k = static_cast<std::size_t>(*column - 1);
                                   if (*column < 0 || k >= index.items.size()) {
                                       return std::string();
                                   }
                                   return index_key_text(index, k);
                               });
    }
    std::string text = describe_by_oid(a, &CatalogObjects::indexes, &index_definition_text);
    // Pretty, a partial index's predicate goes without its parentheses, as psql's \d shows it.
    constexpr std::string_view kWhere = " WHERE (";
    const std::size_t where = text.rfind(kWhere);
    if (pretty_asked(a, 2) && where != std::string::npos && text.ends_with(")") &&
        is_enclosed_in_parens(std::string_view(text).substr(where + kWhere.size() - 1))) {
        text = text.substr(0, where + kWhere.size() - 1) +
               text.substr(where + kWhere.size(), text.size() - where - kWhere.size() - 1);
    }
    return text;
}

std::string fn_pg_get_constraintdef(const CallArgs& a) {
    return describe_by_oid(a, &CatalogObjects::constraints, &constraint_definition_text);
}

std::string fn_pg_get_triggerdef(const CallArgs& a) {
    return describe_by_oid(a, &CatalogObjects::triggers,
                           [](const Engine& engine, const CatalogTrigger& t) {
                               const std::string table = engine.store().tables[t.table].name;
                               return create_trigger_text(engine.triggers[t.trigger],
                                                          "public." + to_lower_ascii(table));
                           });
}

std::string fn_pg_get_viewdef(const CallArgs& a) {
    const Engine& engine = engine_of(a);
    const CatalogObjects objects = collect_catalog_objects(engine);
    const CatalogRelation* rel = relation_arg(objects, a.value(0));
    if (rel == nullptr) return null_text();
    if (rel->kind == RelationKind::View) return " " + engine.views.find(rel->name)->query + ";";
    if (rel->kind == RelationKind::MaterializedView) {
        return " " + engine.views.materialized.at(rel->name).query + ";";
    }
    return null_text();
}

std::string fn_pg_relation_is_publishable(const CallArgs& a) {
    const CatalogObjects objects = collect_catalog_objects(engine_of(a));
    const CatalogRelation* rel = relation_arg(objects, a.value(0));
    return rel && rel->kind == RelationKind::Table ? "true" : "false";
}

// 8,192 bytes plus 128 per row slot, live or dead; 0 for no such table.
std::string fn_pg_table_size(const CallArgs& a) {
    const Engine& engine = engine_of(a);
    const CatalogObjects objects = collect_catalog_objects(engine);
    const CatalogRelation* rel = relation_arg(objects, a.value(0));
    if (rel == nullptr || !rel->table || rel->kind == RelationKind::Index) return "0";
    const auto slots = static_cast<std::int64_t>(engine.store().rows[*rel->table].size());
    return std::to_string(kEmptyTableBytes + kBytesPerRowSlot * slots);
}

// A database's size as the tables' sizes added up: every database is served by one engine.
std::string fn_pg_database_size(const CallArgs& a) {
    const TableStore& store = engine_of(a).store();
    std::int64_t bytes = 0;
    for (const auto& rows : store.rows) {
        bytes += kEmptyTableBytes + kBytesPerRowSlot * static_cast<std::int64_t>(rows.size());
    }
    return std::to_string(bytes);
}

std::string fn_pg_size_pretty(const CallArgs& a) {
    const auto bytes = oid_value(a.value(0));
    if (!bytes) return null_text();
    static constexpr std::array<std::string_view, 5> kUnits = {"bytes", "kB", "MB", "GB", "TB"};
    // PostgreSQL moves to the next unit once the value reaches 10 of it, rounding half up.
    std::int64_t size = *bytes;
    std::size_t unit = 0;
    if (size < 10 * 1024 && size > -10 * 1024) return std::to_string(size) + " bytes";
    size = (size + (size < 0 ? -512 : 512)) / 1024;  // kB, rounded
    unit = 1;
    while (unit + 1 < kUnits.size() && (size >= 10 * 1024 || size <= -10 * 1024)) {
        size = (size + (size < 0 ? -512 : 512)) / 1024;
        ++unit;
    }
    return std::to_string(size) + " " + std::string(kUnits[unit]);
}

std::string fn_quote_ident(const CallArgs& a) { return as_identifier(a.value(0)); }

std::string fn_quote_literal(const CallArgs& a) { return fn::quote_sql_literal(a.value(0)); }

std::string fn_current_schemas(const CallArgs& a) {
    const std::string implicit = to_lower_ascii(a.value(0));
    const bool with_catalog = implicit == "true" || implicit == "t";
    return with_catalog ? "{pg_catalog,public}" : "{public}";
}

// A regclass cast reads a written text as regclass input (a name or an OID, giving the OID,
// as comparisons with OID columns need) and turns a computed OID into its relation's name
// (as select lists show it).
std::string fn_regclass(const CallArgs& a) {
    const std::string value = a.value(0);
    const bool written = a.text(0).starts_with('\'');
    const CatalogObjects objects = collect_catalog_objects(engine_of(a));
    if (const auto oid = oid_value(value)) {
        if (written) return value;
        const CatalogRelation* rel = objects.relation_by_oid(*oid);
        return rel ? rel->name : value;
    }
    const CatalogRelation* rel = relation_arg(objects, value);
    if (rel == nullptr) {
        const auto parts = split_qualified_name(value);
        if (!parts.empty()) {
            if (const auto oid = catalog_relation_oid(parts.back())) return std::to_string(*oid);
        }
        return make_error_text("relation \"" + value + "\" does not exist");
    }
    return std::to_string(rel->oid);
}

// The relation itself when it is no partition, else the relation and its ancestors; only
// the relation itself as a scalar.
std::string fn_pg_partition_ancestors(const CallArgs& a) {
    const CatalogObjects objects = collect_catalog_objects(engine_of(a));
    const CatalogRelation* rel = relation_arg(objects, a.value(0));
    return rel ? std::to_string(rel->oid) : null_text();
}

// regtype input: a type's OID or any name regtype reads ('int4', 'character varying(10)',
// 'integer[]'); the value prints as format_type prints the type.
std::string fn_regtype(const CallArgs& a) {
    const std::string value = a.value(0);
    if (oid_value(value)) return fn_format_type(a);
    const std::optional<std::int64_t> oid = builtin_type_oid_of_name(value);
    if (!oid) return make_error_text("type \"" + value + "\" does not exist");
    return formatted_type(*oid, -1);
}

// The OID of the type a regtype value names.
std::string fn_regtype_oid(const CallArgs& a) {
    const std::string value = a.value(0);
    if (const auto oid = oid_value(value)) return std::to_string(*oid);
    const std::optional<std::int64_t> oid = builtin_type_oid_of_name(value);
    if (!oid) return make_error_text("type \"" + value + "\" does not exist");
    return std::to_string(*oid);
}

// A function as regproc and regprocedure read it: 'pg_catalog.array_in' and
// 'array_in(cstring,oid,integer)' both name array_in. Their values are the function's OID, as
// PostgreSQL's are, so that they compare with pg_type.typinput and pg_proc.oid; a client
// reads the name.
std::string bare_function_name(std::string_view written) {
    written = trim(written.substr(0, written.find('(')));
    if (istarts_with_ascii(written, "pg_catalog.")) written.remove_prefix(11);
    return std::string(written);
}

// The OID of a built-in function named so: the types' input functions; nothing for another.
std::optional<std::int64_t> function_oid_of_name(std::string_view name) {
    if (name == kArrayInputName) return kArrayInputOid;
    const TypeInputFunction* input = find_type_input_function(name);
    return input ? std::optional<std::int64_t>(input->proc_oid) : std::nullopt;
}

// A regproc's text: the function's name ("-" for 0, a number for no function known); a
// regprocedure's adds its argument types.
std::string function_reference_text(const std::string& cell, bool with_arguments) {
    const auto oid = oid_value(cell);
    if (!oid) return cell;
    if (*oid == 0) return "-";
    if (*oid == kArrayInputOid) {
        const std::string name(kArrayInputName);
        return with_arguments ? name + "(cstring,oid,integer)" : name;
    }
    for (const TypeInputFunction& input : type_input_functions()) {
        if (input.proc_oid != *oid) continue;
        const std::string name(input.name);
        if (!with_arguments) return name;
        return name + (input.takes_modifier ? "(cstring,oid,integer)" : "(cstring)");
    }
    return cell;
}

std::string fn_regproc_oid(const CallArgs& a) {
    const std::string value = a.value(0);
    if (const auto oid = oid_value(value)) return std::to_string(*oid);
    const std::string name = bare_function_name(value);
    const std::optional<std::int64_t> oid = function_oid_of_name(name);
    if (!oid) return make_error_text("function \"" + name + "\" does not exist");
    return std::to_string(*oid);
}

std::string fn_regnamespace(const CallArgs& a) {
    const std::string value = a.value(0);
    const auto oid = oid_value(value);
    for (const CatalogNamespace& ns : catalog_namespaces(engine_of(a))) {
        if (oid && ns.oid == *oid) return ns.name;
        if (!oid && ns.name == value) return std::to_string(ns.oid);
    }
    return value;
}

// The sequence a SERIAL column owns, schema-qualified; NULL for a column that owns none.
std::string fn_pg_get_serial_sequence(const CallArgs& a) {
    const Engine& engine = engine_of(a);
    const std::string table = a.value(0);
    const auto parts = split_qualified_name(table);
    const std::optional<std::size_t> at =
        parts.empty() ? std::nullopt : find_table_index(engine.store(), parts.back());
    if (!at) return make_error_text("relation \"" + table + "\" does not exist");
    const TableDef& def = engine.store().tables[*at];
    const std::string column = a.value(1);
    const std::optional<std::size_t> position = find_column_index(def, column);
    if (!position) {
        return make_error_text("column \"" + column + "\" of relation \"" + def.name +
                               "\" does not exist");
    }
    const CatalogObjects objects = collect_catalog_objects(engine);
    std::string sequence;
    if (def.columns[*position].value_type == ValueType::Serial) {
        sequence = serial_sequence_name(def.name, def.columns[*position].name);
    } else {
        for (const SequenceDef& owned : engine.sequences) {
            if (iequals_ascii(owned.owner_table, def.name) &&
                iequals_ascii(owned.owner_column, def.columns[*position].name)) {
                sequence = owned.name;
            }
        }
    }
    if (sequence.empty()) return null_text();
    const QualifiedName written = read_qualified_name(sequence);
    if (!written.schema.empty()) return to_lower_ascii(written.schema) + "." + written.name;
    const CatalogRelation* rel = objects.relation_by_name(sequence);
    std::string schema = "public";
    for (const CatalogNamespace& ns : catalog_namespaces(engine)) {
        if (rel != nullptr && ns.oid == rel->namespace_oid) schema = ns.name;
    }
    return schema + "." + written.name;
}

// obj_description(oid [, catalog]): only pg_class objects carry descriptions.
std::string fn_obj_description(const CallArgs& a) {
    if (a.count() > 1 && a.value(1) != "pg_class") return null_text();
    const Engine& engine = engine_of(a);
    const CatalogObjects objects = collect_catalog_objects(engine);
    const auto oid = oid_value(a.value(0));
    const CatalogRelation* rel = oid ? objects.relation_by_oid(*oid) : nullptr;
    const std::string* text = rel != nullptr ? relation_comment(engine, rel->name, {}) : nullptr;
    return text != nullptr ? *text : null_text();
}

// col_description(table oid, attribute number).
std::string fn_col_description(const CallArgs& a) {
    const Engine& engine = engine_of(a);
    const CatalogObjects objects = collect_catalog_objects(engine);
    const auto oid = oid_value(a.value(0));
    const auto attnum = oid_value(a.value(1));
    const CatalogRelation* rel = oid ? objects.relation_by_oid(*oid) : nullptr;
    if (rel == nullptr || !rel->table || !attnum || *attnum < 1) return null_text();
    const std::vector<ColumnDef>& columns = engine.store().tables[*rel->table].columns;
    if (static_cast<std::size_t>(*attnum) > columns.size()) return null_text();
    const std::string* text =
        relation_comment(engine, rel->name, columns[static_cast<std::size_t>(*attnum) - 1].name);
    return text != nullptr ? *text : null_text();
}

constexpr std::uint8_t kCatalogFlags = kFnNeedsEngine | kFnStrict;

constexpr FunctionDef kRows[] = {
    {"PG_GET_USERBYID", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_pg_get_userbyid,
     returns("oid", "name")},
    {"PG_ENCODING_TO_CHAR", 1, 1, kFnStrict, FunctionForm::Call, &fn_pg_encoding_to_char,
     returns("integer", "name")},
    {"PG_TABLE_IS_VISIBLE", 1, 1, kFnStrict, FunctionForm::Call, &fn_true,
     returns("oid", "boolean")},
    {"PG_TYPE_IS_VISIBLE", 1, 1, kFnStrict, FunctionForm::Call, &fn_true,
     returns("oid", "boolean")},
    {"PG_FUNCTION_IS_VISIBLE", 1, 1, kFnStrict, FunctionForm::Call, &fn_true,
     returns("oid", "boolean")},
    {"PG_OPERATOR_IS_VISIBLE", 1, 1, kFnStrict, FunctionForm::Call, &fn_true,
     returns("oid", "boolean")},
    {"FORMAT_TYPE", 2, 2, 0, FunctionForm::Call, &fn_format_type, returns("oid,integer", "text")},
    {"PG_GET_EXPR", 2, 3, kFnStrict, FunctionForm::Call, &fn_pg_get_expr,
     returns("text,oid", "text")},
    {"PG_GET_INDEXDEF", 1, 3, kCatalogFlags, FunctionForm::Call, &fn_pg_get_indexdef},
    {"PG_GET_CONSTRAINTDEF", 1, 2, kCatalogFlags, FunctionForm::Call, &fn_pg_get_constraintdef},
    {"PG_GET_TRIGGERDEF", 1, 2, kCatalogFlags, FunctionForm::Call, &fn_pg_get_triggerdef},
    {"PG_GET_VIEWDEF", 1, 2, kCatalogFlags, FunctionForm::Call, &fn_pg_get_viewdef},
    {"PG_GET_FUNCTION_RESULT", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_pg_get_function_result},
    {"PG_GET_FUNCTION_ARGUMENTS", 1, 1, kCatalogFlags, FunctionForm::Call,
     &fn_pg_get_function_arguments},
    {"PG_GET_FUNCTION_IDENTITY_ARGUMENTS", 1, 1, kCatalogFlags, FunctionForm::Call,
     &fn_pg_get_function_arguments},
    {"PG_GET_STATISTICSOBJDEF_COLUMNS", 1, 1, kFnStrict, FunctionForm::Call, &fn_null},
    {"PG_RELATION_IS_PUBLISHABLE", 1, 1, kCatalogFlags, FunctionForm::Call,
     &fn_pg_relation_is_publishable},
    {"PG_TABLE_SIZE", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_pg_table_size,
     returns("regclass", "bigint")},
    {"PG_RELATION_SIZE", 1, 2, kCatalogFlags, FunctionForm::Call, &fn_pg_table_size,
     returns("regclass", "bigint")},
    {"PG_TOTAL_RELATION_SIZE", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_pg_table_size,
     returns("regclass", "bigint")},
    {"PG_DATABASE_SIZE", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_pg_database_size,
     returns("name", "bigint")},
    {"PG_SIZE_PRETTY", 1, 1, kFnStrict, FunctionForm::Call, &fn_pg_size_pretty,
     returns("bigint", "text")},
    // The one principal holds every privilege on every database.
    {"HAS_DATABASE_PRIVILEGE", 2, 3, kFnStrict, FunctionForm::Call, &fn_true},
    // No object carries privileges of its own: the default list is none, as relacl is.
    {"ACLDEFAULT", 2, 2, kFnStrict, FunctionForm::Call, &fn_null},
    {"PG_GET_FUNCTION_SQLBODY", 1, 1, kFnStrict, FunctionForm::Call, &fn_null},
    {"OBJ_DESCRIPTION", 1, 2, kCatalogFlags, FunctionForm::Call, &fn_obj_description,
     returns("oid,name", "text")},
    {"COL_DESCRIPTION", 2, 2, kCatalogFlags, FunctionForm::Call, &fn_col_description,
     returns("oid,integer", "text")},
    {"SHOBJ_DESCRIPTION", 2, 2, 0, FunctionForm::Call, &fn_null},
    {"QUOTE_IDENT", 1, 1, kFnStrict, FunctionForm::Call, &fn_quote_ident, returns("text", "text")},
    {"QUOTE_LITERAL", 1, 1, kFnStrict, FunctionForm::Call, &fn_quote_literal,
     returns("text", "text")},
    {"CURRENT_SCHEMAS", 1, 1, kFnStrict, FunctionForm::Call, &fn_current_schemas},
    {"PG_PARTITION_ANCESTORS", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_pg_partition_ancestors},
    {"PG_GET_SERIAL_SEQUENCE", 2, 2, kCatalogFlags, FunctionForm::Call, &fn_pg_get_serial_sequence},
};

// Named by the type they cast to; only the "::" cast reaches them.
constexpr FunctionDef kCasts[] = {
    {"REGCLASS", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_regclass},
    {"REGTYPE", 1, 1, kFnStrict, FunctionForm::Call, &fn_regtype},
    {"REGPROC", 1, 1, kFnStrict, FunctionForm::Call, &fn_regproc_oid},
    {"REGPROCEDURE", 1, 1, kFnStrict, FunctionForm::Call, &fn_regproc_oid},
    {"REGNAMESPACE", 1, 1, kCatalogFlags, FunctionForm::Call, &fn_regnamespace},
};

// The casts whose values are names of OIDs, by the OID each value stands for.
constexpr FunctionDef kOidCasts[] = {
    {"REGTYPE", 1, 1, kFnStrict, FunctionForm::Call, &fn_regtype_oid},
};

}  // namespace

std::span<const FunctionDef> catalog_functions() { return kRows; }

const FunctionDef* catalog_cast_function(std::string_view upper_type) {
    for (const FunctionDef& def : kCasts) {
        if (def.name == upper_type) return &def;
    }
    return nullptr;
}

void name_function_references(QueryResult& result) {
    constexpr std::int32_t kRegproc = 24;
    constexpr std::int32_t kRegprocedure = 2202;
    for (std::size_t k = 0; k < result.columns.size(); ++k) {
        const std::int32_t oid = result.columns[k].oid;
        if (oid != kRegproc && oid != kRegprocedure) continue;
        for (ResultRow& row : result.rows) {
            if (k < row.size()) row[k] = function_reference_text(row[k], oid == kRegprocedure);
        }
    }
}

const FunctionDef* catalog_cast_oid_function(const FunctionDef& cast) {
    for (const FunctionDef& reference : kCasts) {
        if (&reference != &cast) continue;
        for (const FunctionDef& def : kOidCasts) {
            if (def.name == cast.name) return &def;
        }
    }
    return nullptr;
}

}  // namespace kivdb
