// The built-in types' input functions, and their calls compiled as casts.
#include "expr/type_input_calls.h"

#include <array>
#include <string>

#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/compiler.h"

namespace kivdb {

namespace {

// PostgreSQL's names and OIDs; anyarray_in and void_in make no value a query could use.
constexpr std::array<TypeInputFunction, 39> kFunctions = {{
    {23, 42, "int4in", "int4", false},
    {20, 460, "int8in", "int8", false},
    {21, 38, "int2in", "int2", false},
    {16, 1242, "boolin", "bool", false},
    {25, 46, "textin", "text", false},
    {1082, 1084, "date_in", "date", false},
    {1114, 1312, "timestamp_in", "timestamp", true},
    {1700, 1701, "numeric_in", "numeric", true},
    {26, 1798, "oidin", "oid", false},
    {1043, 1046, "varcharin", "varchar", true},
    {1042, 1044, "bpcharin", "bpchar", true},
    {700, 200, "float4in", "float4", false},
    {701, 214, "float8in", "float8", false},
    {2950, 2952, "uuid_in", "uuid", false},
    {114, 321, "json_in", "json", false},
    {3802, 3806, "jsonb_in", "jsonb", false},
    {17, 1244, "byteain", "bytea", false},
    {1186, 1160, "interval_in", "interval", true},
    {1184, 1150, "timestamptz_in", "timestamptz", true},
    {1083, 1143, "time_in", "time", true},
    {19, 34, "namein", "name", false},
    {18, 1245, "charin", "\"char\"", false},
    {2205, 2218, "regclassin", "regclass", false},
    {2277, 2296, "anyarray_in", "", false},
    {2278, 2298, "void_in", "", false},
    // The catalog and pseudo-types' own, which pg_type names; a query calls none of them.
    {22, 40, "int2vectorin", "", false},
    {24, 44, "regprocin", "", false},
    {30, 54, "oidvectorin", "", false},
    {1266, 1350, "timetz_in", "", true},
    {2202, 2212, "regprocedurein", "", false},
    {2206, 2220, "regtypein", "", false},
    {2249, 2290, "record_in", "", true},
    {2275, 2292, "cstring_in", "", false},
    {2276, 2294, "any_in", "", false},
    {2279, 2300, "trigger_in", "", false},
    {2281, 2304, "internal_in", "", false},
    {2283, 2312, "anyelement_in", "", false},
    {3614, 3610, "tsvectorin", "", false},
    {3615, 3612, "tsqueryin", "", false},
}};

}  // namespace

std::span<const TypeInputFunction> type_input_functions() { return kFunctions; }

const TypeInputFunction* find_type_input_function(std::string_view name) {
    name = trim(name);
    if (istarts_with_ascii(name, "pg_catalog.")) name.remove_prefix(11);
    for (const TypeInputFunction& function : kFunctions) {
        if (iequals_ascii(function.name, name)) return &function;
    }
    return nullptr;
}

namespace expr {

// name(text) or name(text, type, modifier): CAST(text AS type); the type and modifier the
// caller passes are those the type's own name already gives.
NodePtr compile_type_input_call(Compiler& c, const Subject& s) {
    const std::size_t open = s.text.find('(');
    if (open == std::string_view::npos || s.text.back() != ')') return nullptr;
    const TypeInputFunction* function = find_type_input_function(s.text.substr(0, open));
    if (function == nullptr) return nullptr;
    if (find_matching_paren_from(s.text, open) != s.text.size() - 1) return nullptr;
    const auto arguments = split_top_level_commas(s.text.substr(open + 1, s.text.size() - open - 2));
    if (function->cast_type.empty() || arguments.size() != (function->takes_modifier ? 3U : 1U)) {
        return make_error("function " + std::string(function->name) + " does not exist");
    }
    return c.compile("CAST((" + std::string(arguments.front()) + ") AS " +
                         std::string(function->cast_type) + ")",
                     s.depth + 1);
}

}  // namespace expr

}  // namespace kivdb
