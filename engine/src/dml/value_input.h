// How the text written for a column becomes its stored value: VALUES items (literals, NULL,
// DEFAULT, expressions), result cells of a query, evaluated expressions and column defaults.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

class Engine;

// A VALUES item after evaluation.
struct ItemValue {
    enum class Kind : std::uint8_t { Null, Default, Text };
    Kind kind = Kind::Null;
    std::string text;     // the literal's content (quotes removed) or the evaluated value text
    bool quoted = false;  // written as a string literal
};

// Literals (numbers, 'strings', TRUE/FALSE), NULL and DEFAULT pass as they are; any other item
// is evaluated once through the engine (SELECT <item>), its failure failing the statement.
Result<ItemValue> evaluate_item(Engine& engine, std::string_view item);
// What evaluate_item gives for a literal, NULL or DEFAULT, which needs no engine; nothing for
// any other item.
std::optional<ItemValue> literal_item_value(std::string_view item);
// The same in two steps that copy nothing on the way: the kind of a trimmed item (nothing for
// an item that is no literal, NULL or DEFAULT), then its content appended to `out`.
struct LiteralKind {
    ItemValue::Kind kind = ItemValue::Kind::Null;
    bool quoted = false;
};
std::optional<LiteralKind> literal_item_kind(std::string_view item);
void append_literal_content(std::string_view item, LiteralKind kind, std::string& out);

// A value text converted for a column. Numbers, booleans and other typed values must read as
// the column's type ("invalid input syntax for type integer: \"abc\""); text-like columns take
// the text exactly, so '' stays the empty text.
Result<Value> value_for_column(const ColumnDef& column, std::string_view text, bool quoted);

// A result cell (kNullCell is SQL NULL) converted for a column.
Result<Value> cell_for_column(const ColumnDef& column, std::string_view cell);
// cell_for_column for the value of an expression that is not a string literal: an integer past
// its column's range is refused as arithmetic refuses it ("integer out of range"), not with the
// message that quotes an input text.
Result<Value> computed_cell_for_column(const ColumnDef& column, std::string_view cell);

// Whether a default text names a value computed when the row is made (CURRENT_DATE, a call, a
// typed literal such as DATE '2024-01-01', the cast it stands for) rather than a plain value.
bool is_expression_default(std::string_view text);

// The value a column takes when the statement gives it none (or DEFAULT): its declared default,
// evaluated when it is an expression such as now(); else NULL. SERIAL columns are not handled
// here (the caller hands out their counter).
Result<Value> default_for_column(Engine& engine, std::size_t table, std::size_t column);

// The SQL literal that stands for a value in statement text: NULL, TRUE/FALSE, finite numbers
// bare (negative ones in brackets), otherwise a quoted text with quotes doubled.
std::string sql_literal(const Value& value);

}  // namespace kivdb
