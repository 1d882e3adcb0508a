// PostgreSQL's built-in types with their OIDs, array types and the names written for them.
#include "catalog_views/builtin_types.h"

#include <array>
#include <utility>

#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::int64_t kText = 100;  // the default collation
constexpr std::int64_t kC = 950;     // the C collation, name's

// PostgreSQL 15's rows for these types: the types a column or value of this server has, the
// catalog types its relations and functions use, and the pseudo-types of its functions.
constexpr std::array<BuiltinType, 39> kTypes = {{
    {16, "bool", "boolean", 1, 'B', 'c', 'p', 0, 0, 1000},
    {17, "bytea", "bytea", -1, 'U', 'i', 'x', 0, 0, 1001},
    {18, "char", "\"char\"", 1, 'Z', 'c', 'p', 0, 0, 1002},
    {19, "name", "name", 64, 'S', 'c', 'p', kC, 18, 1003},
    {20, "int8", "bigint", 8, 'N', 'd', 'p', 0, 0, 1016},
    {21, "int2", "smallint", 2, 'N', 's', 'p', 0, 0, 1005},
    {22, "int2vector", "int2vector", -1, 'A', 'i', 'p', 0, 21, 1006},
    {23, "int4", "integer", 4, 'N', 'i', 'p', 0, 0, 1007},
    {24, "regproc", "regproc", 4, 'N', 'i', 'p', 0, 0, 1008},
    {25, "text", "text", -1, 'S', 'i', 'x', kText, 0, 1009},
    {26, "oid", "oid", 4, 'N', 'i', 'p', 0, 0, 1028},
    {30, "oidvector", "oidvector", -1, 'A', 'i', 'p', 0, 26, 1013},
    {114, "json", "json", -1, 'U', 'i', 'x', 0, 0, 199},
    {700, "float4", "real", 4, 'N', 'i', 'p', 0, 0, 1021},
    {701, "float8", "double precision", 8, 'N', 'd', 'p', 0, 0, 1022},
    {1042, "bpchar", "character", -1, 'S', 'i', 'x', kText, 0, 1014},
    {1043, "varchar", "character varying", -1, 'S', 'i', 'x', kText, 0, 1015},
    {1082, "date", "date", 4, 'D', 'i', 'p', 0, 0, 1182},
    {1083, "time", "time without time zone", 8, 'D', 'd', 'p', 0, 0, 1183},
    {1114, "timestamp", "timestamp without time zone", 8, 'D', 'd', 'p', 0, 0, 1115},
    {1184, "timestamptz", "timestamp with time zone", 8, 'D', 'd', 'p', 0, 0, 1185},
    {1186, "interval", "interval", 16, 'T', 'd', 'p', 0, 0, 1187},
    {1266, "timetz", "time with time zone", 12, 'D', 'd', 'p', 0, 0, 1270},
    {1700, "numeric", "numeric", -1, 'N', 'i', 'm', 0, 0, 1231},
    {2202, "regprocedure", "regprocedure", 4, 'N', 'i', 'p', 0, 0, 2207},
    {2205, "regclass", "regclass", 4, 'N', 'i', 'p', 0, 0, 2210},
    {2206, "regtype", "regtype", 4, 'N', 'i', 'p', 0, 0, 2211},
    {2249, "record", "record", -1, 'P', 'd', 'x', 0, 0, 2287},
    {2275, "cstring", "cstring", -2, 'P', 'c', 'p', 0, 0, 1263},
    {2276, "any", "\"any\"", 4, 'P', 'i', 'p', 0, 0, 0},
    {2277, "anyarray", "anyarray", -1, 'P', 'd', 'x', 0, 0, 0},
    {2278, "void", "void", 4, 'P', 'i', 'p', 0, 0, 0},
    {2279, "trigger", "trigger", 4, 'P', 'i', 'p', 0, 0, 0},
    {2281, "internal", "internal", 8, 'P', 'd', 'p', 0, 0, 0},
    {2283, "anyelement", "anyelement", 4, 'P', 'i', 'p', 0, 0, 0},
    {2950, "uuid", "uuid", 16, 'U', 'c', 'p', 0, 0, 2951},
    {3614, "tsvector", "tsvector", -1, 'U', 'i', 'x', 0, 0, 3643},
    {3615, "tsquery", "tsquery", -1, 'U', 'i', 'p', 0, 0, 3645},
    {3802, "jsonb", "jsonb", -1, 'U', 'i', 'x', 0, 0, 3807},
}};

// The names the grammar gives types beside their own, lower case, words single-spaced.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kAliases = {{
    {"int", "int4"},
    {"smallint", "int2"},
    {"bigint", "int8"},
    {"real", "float4"},
    {"float", "float8"},
    {"boolean", "bool"},
    {"decimal", "numeric"},
    {"dec", "numeric"},
    {"char varying", "varchar"},
    {"char", "bpchar"},
    {"timestamp without time zone", "timestamp"},
    {"timestamp with time zone", "timestamptz"},
    {"time without time zone", "time"},
    {"time with time zone", "timetz"},
    {"national character varying", "varchar"},
    {"national character", "bpchar"},
    {"nchar", "bpchar"},
}};

// The written name lower-cased, its modifiers ("(10)", "(5,2)") left out and its blanks
// single; a double-quoted name keeps its spelling and loses its quotes.
std::string plain_type_name(std::string_view written) {
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
        return std::string(written.substr(1, written.size() - 2));
    }
    std::string out;
    int depth = 0;
    for (const char c : written) {
        if (c == '(') ++depth;
        if (depth == 0 && !(c == ' ' && (out.empty() || out.back() == ' '))) {
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (c == ')' && depth > 0) --depth;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The type whose own name or SQL name this is, an array type's own name (_int4) included.
std::optional<std::int64_t> oid_of_plain_name(std::string_view name, bool quoted) {
    // Unquoted, the grammar's names come first: char is character, "char" the byte type.
    if (!quoted) {
        for (const auto& [alias, type] : kAliases) {
            if (alias == name) return oid_of_plain_name(type, true);
        }
    }
    for (const BuiltinType& t : kTypes) {
        if (t.name == name || (!quoted && t.sql_name == name)) return t.oid;
        if (t.array != 0 && name.size() == t.name.size() + 1 && name.front() == '_' &&
            name.substr(1) == t.name) {
            return t.array;
        }
    }
    return std::nullopt;
}

}  // namespace

std::span<const BuiltinType> builtin_types() { return kTypes; }

const BuiltinType* builtin_type(std::int64_t oid) {
    for (const BuiltinType& t : kTypes) {
        if (t.oid == oid) return &t;
    }
    return nullptr;
}

const BuiltinType* builtin_array_element(std::int64_t array_oid) {
    for (const BuiltinType& t : kTypes) {
        if (t.array != 0 && t.array == array_oid) return &t;
    }
    return nullptr;
}

std::optional<std::string> builtin_type_sql_name(std::int64_t oid) {
    if (const BuiltinType* t = builtin_type(oid)) return std::string(t->sql_name);
    if (const BuiltinType* element = builtin_array_element(oid)) {
        return std::string(element->sql_name) + "[]";
    }
    return std::nullopt;
}

std::optional<std::int64_t> builtin_type_oid_of_name(std::string_view written) {
    written = trim(written);
    if (istarts_with_ascii(written, "pg_catalog.")) written.remove_prefix(11);
    // name[] and name[3]: the array type, whatever its dimensions.
    bool array = false;
    while (written.ends_with(']')) {
        const std::size_t open = written.rfind('[');
        if (open == std::string_view::npos) return std::nullopt;
        written = trim(written.substr(0, open));
        array = true;
    }
    const bool quoted = written.starts_with('"');
    const std::optional<std::int64_t> oid = oid_of_plain_name(plain_type_name(written), quoted);
    if (!oid || !array) return oid;
    const BuiltinType* t = builtin_type(*oid);
    if (t == nullptr || t->array == 0) return std::nullopt;
    return t->array;
}

}  // namespace kivdb
