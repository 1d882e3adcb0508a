// Converting assigned values to their declared types.
#include "plsql/pl_assignment.h"

#include <cstdint>
#include <utility>

#include "core/text_util.h"
#include "core/value.h"
#include "dml/value_input.h"
#include "schema/create_table_statement.h"

namespace kivdb {
namespace {

// The type part of a declaration's text: without CONSTANT before it and NOT NULL after it.
std::string_view type_part(std::string_view upper_type) {
    // "CONSTANT NUMERIC(6, 2) NOT NULL" becomes "NUMERIC(6, 2)"; both words cut are 9 characters
    // long with their space. The text must already be upper case, as the comparisons are exact.
    std::string_view type = trim(upper_type);
    if (type.starts_with("CONSTANT ")) type = trim(type.substr(9));
    if (type.ends_with(" NOT NULL")) type = trim(type.substr(0, type.size() - 9));
    return type;
}

// Types written without a modifier that need no reading.
constexpr std::pair<std::string_view, ValueType> kPlainTypes[] = {
    {"INT", ValueType::Integer},       {"INTEGER", ValueType::Integer},
    {"INT4", ValueType::Integer},      {"BIGINT", ValueType::BigInt},
    {"INT8", ValueType::BigInt},       {"SMALLINT", ValueType::SmallInt},
    {"INT2", ValueType::SmallInt},     {"TEXT", ValueType::Text},
    {"BOOLEAN", ValueType::Boolean},   {"BOOL", ValueType::Boolean},
    {"NUMERIC", ValueType::Numeric},   {"DECIMAL", ValueType::Numeric},
    {"DATE", ValueType::Date},         {"VARCHAR", ValueType::Varchar},
};

// Gives nullopt for whatever does not convert, which the cache stores as an answer like any other.
std::optional<ColumnDef> read_column(std::string_view upper_type) {
    const std::string_view type = type_part(upper_type);
    for (const auto& [name, plain] : kPlainTypes) {
        if (type != name) continue;
        // Length, array element and numeric modifier keep their defaults, since these names carry
        // none.
        ColumnDef column;
        column.name = "c";
        column.value_type = plain;
        return column;
    }
    // %TYPE, %ROWTYPE and names with a dot belong to tables and records, not to a type.
    if (type.empty() || type.find_first_of("%.") != std::string_view::npos) return std::nullopt;
    // The type is read as the only column of a made-up table, so a declared type is understood as
    // a table's column would be: "VARCHAR(3)" is parsed as "CREATE TABLE x (c VARCHAR(3))".
    Result<CreateTableStatement> parsed =
        parse_create_table("CREATE TABLE x (c " + std::string(type) + ")");
    // More than one column means the text held a comma outside parentheses and was not a single
    // type.
    if (!parsed || parsed->columns.size() != 1) return std::nullopt;
    const ColumnSpec& spec = parsed->columns[0];
    // These describe how a column is filled or built, beyond a plain type to convert to.
    if (spec.type == ValueType::Serial || spec.shape || spec.identity != IdentityKind::None ||
        spec.owned_sequence_max) {
        return std::nullopt;
    }
    ColumnDef column;
    column.name = "c";
    column.value_type = spec.type;
    column.array_element = spec.array_element;
    column.length = spec.length;
    column.numeric_modifier = spec.numeric_modifier;
    return column;
}

bool is_integer_type(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt || type == ValueType::SmallInt;
}

// Whether an integer fits the integer type as it is.
bool fits(ValueType type, std::int64_t v) {
    // Called for integer types only, so the last line stands for SmallInt: 40000 fits Integer but
    // not SmallInt, whose top is 32767.
    if (type == ValueType::BigInt) return true;
    if (type == ValueType::Integer) return v >= INT32_MIN && v <= INT32_MAX;
    return v >= INT16_MIN && v <= INT16_MAX;
}

}  // namespace

const ColumnDef* PlTypeCache::column_for(const std::string& upper_type) {
    auto it = types_.find(upper_type);
    // A type that converts nothing is cached too, so its text is not parsed again at each
    // assignment.
    if (it == types_.end()) it = types_.emplace(upper_type, read_column(upper_type)).first;
    // The pointer stays good while the cache lives, because std::map does not move its nodes when
    // others are added.
    return it->second ? &*it->second : nullptr;
}

// Only the parenthesised part goes, and what follows it stays: "NUMERIC(6, 2)[]" becomes
// "NUMERIC[]". Text without a complete pair of parentheses is returned unchanged.
std::string without_modifier(std::string_view upper_type) {
    const std::size_t open = upper_type.find('(');
    if (open == std::string_view::npos) return std::string(upper_type);
    const std::size_t close = upper_type.find(')', open);
    if (close == std::string_view::npos) return std::string(upper_type);
    return std::string(trim(upper_type.substr(0, open))) + std::string(upper_type.substr(close + 1));
}

Result<PlValue> convert_for_column(const ColumnDef& column, PlValue value) {
    // NULL has no text to convert and passes for every type.
    if (value.is_null()) return value;
    const ValueType type = column.value_type;
    // What needs no conversion keeps its form: a counter stays an integer.
    if (value.kind() == PlValue::Kind::Int && is_integer_type(type) && fits(type, *value.as_int())) {
        return value;
    }
    // Only TEXT takes this way out; VARCHAR goes on, because its length has to be applied.
    if (value.kind() == PlValue::Kind::Text && type == ValueType::Text) return value;
    Result<Value> converted = computed_cell_for_column(column, value.render());
    if (!converted) return Error{converted.error()};
    if (converted->is_null) return PlValue::null();
    // Integers come back as integer values, so a later assignment can take the early return above;
    // every other type is held as its text.
    if (is_integer_type(type)) return PlValue::integer(converted->int_val);
    return PlValue::text(value_to_text(*converted));
}

}  // namespace kivdb
