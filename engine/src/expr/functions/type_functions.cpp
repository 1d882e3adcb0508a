// Type and description functions: PG_TYPEOF, DBMS_METADATA.GET_DDL and DNA_SWEEP. Their
// arguments are read as text, never evaluated.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/array_element_type.h"
#include "expr/branch_types.h"
#include "expr/expr_node.h"
#include "expr/functions/function_table.h"
#include "expr/functions/function_types.h"
#include "expr/value_text.h"
#include "state/engine.h"

namespace kivdb {
namespace {

std::optional<std::size_t> column_named(const TableDef& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (iequals_ascii(table.columns[i].name, name)) return i;
    }
    return std::nullopt;
}

// The clock calls name their type as PostgreSQL does.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kClockTypes = {{
    {"NOW()", "timestamp with time zone"},
    {"CURRENT_TIMESTAMP", "timestamp with time zone"},
    {"CLOCK_TIMESTAMP()", "timestamp with time zone"},
    {"STATEMENT_TIMESTAMP()", "timestamp with time zone"},
    {"TRANSACTION_TIMESTAMP()", "timestamp with time zone"},
    {"LOCALTIMESTAMP", "timestamp without time zone"},
    {"LOCALTIME", "time without time zone"},
    {"CURRENT_DATE", "date"},
    {"CURRENT_TIME", "time with time zone"},
}};

// The JSON type a cast to json or jsonb or a JSON function yields, when `upper` is one whole
// such call.
std::optional<std::string_view> json_type_of(std::string_view upper) {
    struct Call {
        std::string_view name;
        std::string_view type;
    };
    static constexpr Call kCalls[] = {
        {"JSONB_BUILD_OBJECT", "jsonb"}, {"JSONB_BUILD_ARRAY", "jsonb"},
        {"JSONB_SET", "jsonb"},          {"JSONB_STRIP_NULLS", "jsonb"},
        {"TO_JSONB", "jsonb"},           {"JSON_BUILD_OBJECT", "json"},
        {"JSON_BUILD_ARRAY", "json"},    {"TO_JSON", "json"},
        {"ROW_TO_JSON", "json"}};
    const std::size_t open = upper.find('(');
    if (open == std::string_view::npos ||
        find_matching_paren_from(upper, open) != upper.size() - 1) {
        return std::nullopt;
    }
    const std::string_view name = trim(upper.substr(0, open));
    if (name == "CAST") {
        if (upper.ends_with(" AS JSONB)")) return "jsonb";
        if (upper.ends_with(" AS JSON)")) return "json";
        return std::nullopt;
    }
    for (const Call& call : kCalls) {
        if (call.name == name) return call.type;
    }
    return std::nullopt;
}

// PostgreSQL's names of the date and time types; nothing for any other type.
std::optional<std::string_view> datetime_type_name(ValueType type) {
    switch (type) {
        case ValueType::Date:
            return "date";
        case ValueType::Timestamp:
            return "timestamp without time zone";
        case ValueType::TimestampTz:
            return "timestamp with time zone";
        case ValueType::Time:
            return "time without time zone";
        case ValueType::TimeTz:
            return "time with time zone";
        case ValueType::Interval:
            return "interval";
        default:
            return std::nullopt;
    }
}

// A column type as regtype prints it: the date and time types, varchar and char by their long
// names.
std::string regtype_name(ValueType type) {
    if (const auto datetime = datetime_type_name(type)) return std::string(*datetime);
    if (type == ValueType::Varchar) return "character varying";
    if (type == ValueType::Char) return "character";
    return to_lower_ascii(type_name(type));
}

// A cast's target type as regtype prints it, whether the engine keeps the type as itself or as
// another ("inet", "oid", "character varying", "text[]"); nullopt for a type it does not know.
std::optional<std::string> cast_type_name(std::string_view written) {
    // The modifier goes, the words after it stay: timestamp(3) with time zone.
    std::string type = to_lower_ascii(written);
    if (const std::size_t open = type.find('('); open != std::string::npos) {
        const std::size_t close = type.find(')', open);
        type.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    type = std::string(trim(type));
    if (type.ends_with("[]")) {
        const auto element = cast_type_name(std::string_view(type).substr(0, type.size() - 2));
        return element ? std::optional(*element + "[]") : std::nullopt;
    }
    if (type == "timetz") return "time with time zone";
    if (kept_type_oid(type) != 0) return type;
    const ValueType value_type = parse_type_name(to_upper_ascii(type));
    if (value_type == ValueType::Text && type != "text") return std::nullopt;
    return regtype_name(value_type == ValueType::Serial ? ValueType::Integer : value_type);
}

// The type text of a cast spanning the whole expression, as written: CAST(x AS T) or x::T.
std::optional<std::string_view> written_cast_type(std::string_view source) {
    const std::string upper = to_upper_ascii(source);
    std::string_view type;
    if (upper.starts_with("CAST(") && find_matching_paren_from(upper, 4) == upper.size() - 1) {
        const std::size_t as = upper.rfind(" AS ");
        if (as != std::string::npos) type = source.substr(as + 4, source.size() - as - 5);
    } else if (const std::size_t colons = upper.rfind("::"); colons != std::string::npos) {
        type = source.substr(colons + 2);
    }
    const bool type_name = !trim(type).empty() && std::all_of(type.begin(), type.end(), [](char c) {
        return is_word_byte(c) || std::string_view(" (),[]").find(c) != std::string_view::npos;
    });
    return type_name ? std::optional(trim(type)) : std::nullopt;
}

// The type of a call as its function's row states it ("name", "text[]"), and of a cast as its
// written target type names it (the compiled cast keeps "oid" as the bigint it holds).
std::optional<std::string> stated_type_name(const CallArgs& args) {
    const expr::Node* node = args.argument_node(0);
    if (node != nullptr && node->kind == expr::NodeKind::Call && node->fn != nullptr) {
        if (const std::string_view result = fixed_result_name(node->fn->type); !result.empty()) {
            return std::string(result);
        }
    }
    const auto written = written_cast_type(trim(args.source()));
    return written ? cast_type_name(*written) : std::nullopt;
}

// The compiled argument's static type, where it names one a text reading could not better:
// text-like results (JSON pieces, arrays) are read from the text below.
std::optional<std::string> static_type_name(const CallArgs& args) {
    const expr::Node* node = args.argument_node(0);
    if (node == nullptr || !node->type) return std::nullopt;
    const ValueType type = *node->type;
    // The resolved branches of a CASE or COALESCE name their type, a JSON one too; bytes are
    // kept as text, yet typed: a cast to bytea or || of byte strings is a bytea.
    const bool resolved = !expr::result_positions(*node).empty();
    const bool kept_as_text = is_text_type(type) && type != ValueType::Bytea &&
                              type != ValueType::TimeTz && !(resolved && is_json_type(type));
    if (kept_as_text || type == ValueType::Serial) return std::nullopt;
    return regtype_name(type);
}

// The array type of an array-valued argument: a cast to T[], an array column, ARRAY[...] (of
// its elements' common type) or a || joining one of them.
std::optional<std::string> array_type_name(const expr::Node& n, const TableDef& table) {
    if (const std::optional<ValueType> element = expr::array_element_type(n, table)) {
        return regtype_name(*element) + "[]";
    }
    // A constructor of untyped literals is text[].
    const bool constructor = n.kind == expr::NodeKind::Call && n.fn != nullptr &&
                             n.fn->name == "ARRAY" && !n.kids.empty();
    return constructor ? std::optional<std::string>("text[]") : std::nullopt;
}

// VECTOR and TENSOR columns keep their values as text; the shape the engine recorded for the
// column tells which of the two it is.
std::optional<std::string> shaped_column_type(const CallArgs& args, std::string_view column) {
    const Engine* engine = args.env().engine;
    if (engine == nullptr) return std::nullopt;
    for (const ColumnShape& shaped : engine->vector_tensor_columns) {
        if (iequals_ascii(shaped.table, args.env().table->name) &&
            iequals_ascii(shaped.column, column)) {
            return shaped.shape.starts_with("V:") ? "vector" : "tensor";
        }
    }
    return std::nullopt;
}

// -> and #> give a part of their document, of its type (json of a json, else jsonb); ->> and #>>
// a text. Nothing for any other node.
std::optional<std::string> json_part_type(const expr::Node& n) {
    using expr::NodeKind;
    if (n.kind == NodeKind::JsonMemberText || n.kind == NodeKind::JsonPathText) return "text";
    if (n.kind != NodeKind::JsonArrow && n.kind != NodeKind::JsonPath) return std::nullopt;
    const expr::Node& document = *n.kids[0];
    if (auto part = json_part_type(document)) return part;
    return document.type == ValueType::Json ? "json" : "jsonb";
}

// CURRENT_TIME moved by intervals (CURRENT_TIME + INTERVAL '1 hour'): a time with time zone,
// as PostgreSQL's timetz_pl_interval gives.
bool is_zoned_time_sum(const expr::Node& n) {
    if (n.kind != expr::NodeKind::Arith || n.negated ||
        std::any_of(n.ops.begin(), n.ops.end(), [](char op) { return op != '+' && op != '-'; })) {
        return false;
    }
    std::size_t zoned = 0;
    for (const expr::NodePtr& kid : n.kids) {
        if (kid->kind == expr::NodeKind::Call && kid->fn != nullptr &&
            kid->fn->name == "CURRENT_TIME") {
            ++zoned;
        } else if (kid->type != ValueType::Interval) {
            return false;
        }
    }
    return zoned == 1;
}

std::string fn_pg_typeof(const CallArgs& args) {
    std::string_view arg = trim(args.source());
    const std::string upper_arg = to_upper_ascii(arg);
    for (const auto& [call, type] : kClockTypes) {
        if (upper_arg == call) return std::string(type);
    }
    if (const auto json = json_type_of(upper_arg)) return std::string(*json);
    if (const expr::Node* node = args.argument_node(0)) {
        if (is_zoned_time_sum(*node)) return "time with time zone";
        if (auto part = json_part_type(*node)) return std::move(*part);
        if (auto array = array_type_name(*node, *args.env().table)) return std::move(*array);
    }
    if (auto stated = stated_type_name(args)) return std::move(*stated);
    if (auto typed = static_type_name(args)) return std::move(*typed);
    const std::size_t dot = arg.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? arg : arg.substr(dot + 1);
    if (const auto index = column_named(*args.env().table, name)) {
        if (auto shaped = shaped_column_type(args, name)) return std::move(*shaped);
        return regtype_name(args.env().table->columns[*index].value_type);
    }
    if (parse_int64_literal(arg)) return "integer";
    if (parse_float_literal(arg)) return "numeric";
    if (arg.starts_with('\'') || arg.starts_with('"')) return "text";
    const std::string upper = to_upper_ascii(arg);
    if (upper == "TRUE" || upper == "FALSE") return "boolean";
    if (upper == "NULL") return "unknown";
    return "text";
}

std::string_view ddl_type_name(ValueType type) {
    switch (type) {
        case ValueType::Integer:
            return "INTEGER";
        case ValueType::BigInt:
            return "BIGINT";
        case ValueType::Boolean:
            return "BOOLEAN";
        case ValueType::Serial:
            return "SERIAL";
        case ValueType::Date:
            return "DATE";
        case ValueType::Timestamp:
            return "TIMESTAMP";
        case ValueType::TimestampTz:
            return "TIMESTAMPTZ";
        case ValueType::Time:
            return "TIME";
        case ValueType::TimeTz:
            return "TIMETZ";
        case ValueType::Interval:
            return "INTERVAL";
        case ValueType::Numeric:
            return "NUMERIC";
        case ValueType::Real:
            return "REAL";
        case ValueType::DoublePrecision:
            return "DOUBLE PRECISION";
        case ValueType::Varchar:
            return "VARCHAR";
        default:
            return "TEXT";
    }
}

std::string fn_get_ddl(const CallArgs& args) {
    const std::string type =
        args.count() == 0 ? "TABLE" : to_upper_ascii(trim_quotes(args.text(0)));
    if (type != "TABLE") return null_text();
    const TableDef& table = *args.env().table;
    std::string out = "CREATE TABLE " + table.name + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& column = table.columns[i];
        if (i > 0) out += ", ";
        out += column.name + " " + std::string(ddl_type_name(column.value_type));
        if (!column.nullable) out += " NOT NULL";
    }
    return out + ")";
}

std::string fn_dna_sweep(const CallArgs& args) {
    return "OK: sweep complete for '" + std::string(trim_quotes(args.source())) + "'";
}

constexpr FunctionDef kRows[] = {
    {"DBMS_METADATA.GET_DDL", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_get_ddl},
    // Lazy: its argument is compiled, for its static type, but never evaluated.
    {"PG_TYPEOF", 0, kVariadic, kFnLazy | kFnAfterOperators, FunctionForm::Call, &fn_pg_typeof,
     returns("any", "regtype")},
    {"DNA_SWEEP", 0, kVariadic, kFnRawArgs | kFnAfterOperators, FunctionForm::Call, &fn_dna_sweep},
};

}  // namespace

std::span<const FunctionDef> type_functions() { return kRows; }

}  // namespace kivdb
