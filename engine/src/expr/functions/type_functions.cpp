// Type and description functions: PG_TYPEOF, DBMS_METADATA.GET_DDL and DNA_SWEEP. Their
// arguments are read as text, never evaluated.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "expr/functions/function_table.h"
#include "expr/functions/function_types.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/expr_node.h"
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
        {"JSONB_BUILD_OBJECT", "jsonb"}, {"JSONB_BUILD_ARRAY", "jsonb"}, {"JSONB_SET", "jsonb"},
        {"JSONB_STRIP_NULLS", "jsonb"},  {"TO_JSONB", "jsonb"},          {"JSON_BUILD_OBJECT", "json"},
        {"JSON_BUILD_ARRAY", "json"},    {"TO_JSON", "json"},            {"ROW_TO_JSON", "json"}};
    const std::size_t open = upper.find('(');
    if (open == std::string_view::npos || find_matching_paren_from(upper, open) != upper.size() - 1) {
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
        case ValueType::Date: return "date";
        case ValueType::Timestamp: return "timestamp without time zone";
        case ValueType::TimestampTz: return "timestamp with time zone";
        case ValueType::Time: return "time without time zone";
        case ValueType::Interval: return "interval";
        default: return std::nullopt;
    }
}

// A column type as regtype prints it: the date and time types and varchar by their long names.
std::string regtype_name(ValueType type) {
    if (const auto datetime = datetime_type_name(type)) return std::string(*datetime);
    if (type == ValueType::Varchar) return "character varying";
    return to_lower_ascii(type_name(type));
}

// The type of a call as the function types table states it ("name", "text[]"), and of a cast
// to a type the engine keeps as another ("inet", "regclass").
std::optional<std::string> stated_type_name(const CallArgs& args, std::string_view upper_arg) {
    const expr::Node* node = args.argument_node(0);
    if (node != nullptr && node->kind == expr::NodeKind::Call && node->fn != nullptr) {
        const FunctionType* row = function_type_named(node->fn->name);
        if (row != nullptr && row->rule == ResultRule::Fixed && !row->result.starts_with("any")) {
            return std::string(row->result);
        }
    }
    const std::size_t cast = upper_arg.rfind("::");
    if (cast == std::string_view::npos) return std::nullopt;
    const std::string type = to_lower_ascii(trim(upper_arg.substr(cast + 2)));
    if (kept_type_oid(type) != 0) return type;
    return std::nullopt;
}

// The compiled argument's static type, where it names one a text reading could not better:
// text-like results (JSON pieces, arrays) are read from the text below.
std::optional<std::string> static_type_name(const CallArgs& args) {
    const expr::Node* node = args.argument_node(0);
    if (node == nullptr || !node->type) return std::nullopt;
    const ValueType type = *node->type;
    // Bytes are kept as text, yet typed: a cast to bytea or || of byte strings is a bytea.
    const bool kept_as_text = is_text_type(type) && type != ValueType::Bytea;
    if (kept_as_text || type == ValueType::Serial) return std::nullopt;
    return regtype_name(type);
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

std::string fn_pg_typeof(const CallArgs& args) {
    std::string_view arg = trim(args.source());
    const std::string upper_arg = to_upper_ascii(arg);
    for (const auto& [call, type] : kClockTypes) {
        if (upper_arg == call) return std::string(type);
    }
    if (const auto json = json_type_of(upper_arg)) return std::string(*json);
    if (auto stated = stated_type_name(args, upper_arg)) return std::move(*stated);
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
        case ValueType::Integer: return "INTEGER";
        case ValueType::BigInt: return "BIGINT";
        case ValueType::Boolean: return "BOOLEAN";
        case ValueType::Serial: return "SERIAL";
        case ValueType::Date: return "DATE";
        case ValueType::Timestamp: return "TIMESTAMP";
        case ValueType::TimestampTz: return "TIMESTAMPTZ";
        case ValueType::Time: return "TIME";
        case ValueType::Interval: return "INTERVAL";
        case ValueType::Numeric: return "NUMERIC";
        case ValueType::Real: return "REAL";
        case ValueType::DoublePrecision: return "DOUBLE PRECISION";
        case ValueType::Varchar: return "VARCHAR";
        default: return "TEXT";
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
    {"PG_TYPEOF", 0, kVariadic, kFnLazy | kFnAfterOperators, FunctionForm::Call,
     &fn_pg_typeof},
    {"DNA_SWEEP", 0, kVariadic, kFnRawArgs | kFnAfterOperators, FunctionForm::Call,
     &fn_dna_sweep},
};

}  // namespace

std::span<const FunctionDef> type_functions() { return kRows; }

}  // namespace kivdb
