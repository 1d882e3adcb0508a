// Unknown function calls told as PostgreSQL tells them, with their arguments' types.
#include "query/unknown_functions.h"

#include <array>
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
constexpr std::array<TypeSpelling, 6> kSpellings = {{
    {ValueType::Timestamp, "timestamp without time zone"},
    {ValueType::TimestampTz, "timestamp with time zone"},
    {ValueType::Time, "time without time zone"},
    {ValueType::Varchar, "character varying"},
    {ValueType::Char, "character"},
    {ValueType::Serial, "integer"},
}};

// How PostgreSQL names an argument's type: a quoted literal or NULL is of no type yet.
std::string argument_type(std::string_view arg, const Relation& rel) {
    arg = trim(arg);
    if (arg.starts_with('\'') || iequals_ascii(arg, "NULL")) return "unknown";
    const ValueType type = expression_type(arg, &rel).value_or(ValueType::Text);
    for (const TypeSpelling& spelling : kSpellings) {
        if (spelling.type == type) return std::string(spelling.name);
    }
    return to_lower_ascii(type_name(type));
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
