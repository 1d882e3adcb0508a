// The keyword lists, sorted, so that a word is found by binary search.
#include "core/reserved_words.h"

#include <algorithm>
#include <array>

namespace kivdb {
namespace {

// PostgreSQL's reserved keywords and its reserved type and function names.
constexpr std::array<std::string_view, 101> kReservedNames = {
    "all",
    "analyse",
    "analyze",
    "and",
    "any",
    "array",
    "as",
    "asc",
    "asymmetric",
    "authorization",
    "binary",
    "both",
    "case",
    "cast",
    "check",
    "collate",
    "collation",
    "column",
    "concurrently",
    "constraint",
    "create",
    "cross",
    "current_catalog",
    "current_date",
    "current_role",
    "current_schema",
    "current_time",
    "current_timestamp",
    "current_user",
    "default",
    "deferrable",
    "desc",
    "distinct",
    "do",
    "else",
    "end",
    "except",
    "false",
    "fetch",
    "for",
    "foreign",
    "freeze",
    "from",
    "full",
    "grant",
    "group",
    "having",
    "ilike",
    "in",
    "initially",
    "inner",
    "intersect",
    "into",
    "is",
    "isnull",
    "join",
    "lateral",
    "leading",
    "left",
    "like",
    "limit",
    "localtime",
    "localtimestamp",
    "natural",
    "not",
    "notnull",
    "null",
    "offset",
    "on",
    "only",
    "or",
    "order",
    "outer",
    "overlaps",
    "placing",
    "primary",
    "references",
    "returning",
    "right",
    "select",
    "session_user",
    "similar",
    "some",
    "symmetric",
    "system_user",
    "table",
    "tablesample",
    "then",
    "to",
    "trailing",
    "true",
    "union",
    "unique",
    "user",
    "using",
    "variadic",
    "verbose",
    "when",
    "where",
    "window",
    "with",
};

// Keywords that may name a column but not a function or type.
constexpr std::array<std::string_view, 51> kColumnNameKeywords = {
    "between",
    "bigint",
    "bit",
    "boolean",
    "char",
    "character",
    "coalesce",
    "dec",
    "decimal",
    "exists",
    "extract",
    "float",
    "greatest",
    "grouping",
    "inout",
    "int",
    "integer",
    "interval",
    "least",
    "national",
    "nchar",
    "none",
    "normalize",
    "nullif",
    "numeric",
    "out",
    "overlay",
    "position",
    "precision",
    "real",
    "row",
    "setof",
    "smallint",
    "substring",
    "time",
    "timestamp",
    "treat",
    "trim",
    "values",
    "varchar",
    "xmlattributes",
    "xmlconcat",
    "xmlelement",
    "xmlexists",
    "xmlforest",
    "xmlnamespaces",
    "xmlparse",
    "xmlpi",
    "xmlroot",
    "xmlserialize",
    "xmltable",
};

template <typename List>
bool listed(const List& list, std::string_view word) {
    // The search compares bytes, so a list must stay in ascending byte order, where '_' comes
    // before the letters. A word out of place can be missed, or hide others. An array size larger
    // than its list would leave empty entries at the end and break the order in the same way.
    return std::binary_search(list.begin(), list.end(), word);
}

}  // namespace

// The match is exact and the entries are lower case, so "Select" is not found; callers fold the
// case first.
bool is_reserved_name(std::string_view word) { return listed(kReservedNames, word); }

bool is_restricted_keyword(std::string_view word) {
    return is_reserved_name(word) || listed(kColumnNameKeywords, word);
}

std::string as_identifier(std::string_view name) {
    // A digit may not come first, so 1a gets quoted. An empty name is not plain either and comes
    // out as two double quotes.
    bool plain = !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_');
    for (const char c : name) {
        // Upper-case letters and bytes outside ASCII fail this test too: Users becomes "Users",
        // because PostgreSQL would fold the bare word to users.
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    }
    // Only a plain name reaches the keyword lookup, which keeps its lower-case precondition. For
    // example, users stays bare, while user and int are quoted.
    if (plain && !is_restricted_keyword(name)) return std::string(name);
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        // Doubling keeps an inner quote from ending the name: a"b is written "a""b".
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace kivdb
