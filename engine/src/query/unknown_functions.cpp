// Unknown function calls told as PostgreSQL tells them, with their arguments' types.
#include "query/unknown_functions.h"

#include <array>
#include <optional>
#include <string_view>

#include "core/scanners.h"
#include "core/text_util.h"
#include "query/expression_typing.h"

namespace kivdb {

namespace {

struct TypeSpelling {
    ValueType type;
    std::string_view name;
};

// The types whose names in PostgreSQL's messages are not their own names in lower case.
constexpr std::array<TypeSpelling, 7> kSpellings = {{
    {ValueType::Timestamp, "timestamp without time zone"},
    {ValueType::TimestampTz, "timestamp with time zone"},
    {ValueType::Time, "time without time zone"},
    {ValueType::TimeTz, "time with time zone"},
    {ValueType::Varchar, "character varying"},
    {ValueType::Char, "character"},
    {ValueType::Serial, "integer"},
}};

// The type's name in PostgreSQL's messages.
std::string spelled(ValueType type) {
    for (const TypeSpelling& spelling : kSpellings) {
        if (spelling.type == type) return std::string(spelling.name);
    }
    return to_lower_ascii(type_name(type));
}

// How PostgreSQL names an argument's type: a quoted literal or NULL is of no type yet.
std::string argument_type(std::string_view arg, const Relation& rel) {
    arg = trim(arg);
    if (arg.starts_with('\'') || iequals_ascii(arg, "NULL")) return "unknown";
    // The call is compiled with a joined relation's positional names (__j0), which only its
    // definition knows.
    std::optional<ValueType> type;
    for (const ColumnDef& column : rel.def.columns) {
        if (iequals_ascii(column.name, arg)) type = column.value_type;
    }
    if (!type) type = expression_type(arg, &rel);
    return spelled(type.value_or(ValueType::Text));
}

}  // namespace

std::string unknown_function_error(const Engine& engine, const CompiledExpr& e,
                                   const Relation& rel) {
    const std::string call = e.unknown_call(engine);
    const std::size_t open = call.find('(');
    if (call.empty() || open == std::string::npos || !call.ends_with(')')) return {};
    std::string types;
    const std::string_view args = std::string_view(call).substr(open + 1, call.size() - open - 2);
    if (!trim(args).empty()) {
        for (const std::string_view arg : split_top_level_commas(args)) {
            if (!types.empty()) types += ", ";
            types += argument_type(arg, rel);
        }
    }
    return "function " + to_lower_ascii(trim(std::string_view(call).substr(0, open))) + "(" +
           types + ") does not exist";
}

}  // namespace kivdb
