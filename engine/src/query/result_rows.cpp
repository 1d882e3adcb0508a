// Result rows compared by typed value, sorted and windowed after the fact.
#include "query/result_rows.h"

#include <algorithm>
#include <numeric>

#include "core/array_types.h"
#include "core/decimal.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/branch_types.h"
#include "expr/functions/function_types.h"
#include "expr/functions/json_value.h"
#include "query/ordering.h"
#include "query/row_window_values.h"
#include "query/select_parse.h"

namespace kivdb {

namespace {

// Width rank of a numeric type; -1 for any other type.
int numeric_rank(ValueType type) {
    switch (type) {
        case ValueType::SmallInt:
            return 0;
        case ValueType::Integer:
        // Serial ties with Integer, so neither counts as wider than the other.
        case ValueType::Serial:
            return 1;
        case ValueType::BigInt:
            return 2;
        case ValueType::Numeric:
            return 3;
        case ValueType::Real:
            return 4;
        case ValueType::DoublePrecision:
            return 5;
        default:
            return -1;
    }
}

// Resolves an ORDER BY key to a zero-based column position. A double-quoted key must match a name
// exactly, an all-digit key is an ordinal, and anything else matches without regard to ASCII case.
// When several columns share a name, the first one wins.
std::optional<std::size_t> output_column(std::string_view key,
                                         const std::vector<ResultColumn>& columns) {
    std::string_view name = trim(key);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (columns[k].name == name) return k;
        }
        return std::nullopt;
    }
    if (!name.empty() && std::all_of(name.begin(), name.end(), is_ascii_digit)) {
        std::size_t n = 0;
        for (const char c : name) {
            n = n * 10 + static_cast<std::size_t>(c - '0');
            // Stopping as soon as n passes the column count also keeps a long digit string from
            // overflowing: with 3 columns, "12" ends here at n = 12.
            if (n > columns.size()) return std::nullopt;
        }
        // Ordinals count from one, so "2" gives position 1 and "0" names no column.
        if (n >= 1) return n - 1;
        return std::nullopt;
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (iequals_ascii(columns[k].name, name)) return k;
    }
    return std::nullopt;
}

}  // namespace

ValueType wider_column_type(ValueType a, ValueType b) {
    if (a == b) return a;
    const int ra = numeric_rank(a);
    const int rb = numeric_rank(b);
    // On equal ranks the first argument's type is kept. Numeric with Real gives Real, since rank 4
    // beats rank 3.
    if (ra >= 0 && rb >= 0) return ra >= rb ? a : b;
    // A date widens to a timestamp, a timestamp to a timestamptz.
    const auto dated = [](ValueType t) {
        return t == ValueType::Date || t == ValueType::Timestamp || t == ValueType::TimestampTz;
    };
    if (dated(a) && dated(b)) {
        const bool zoned = a == ValueType::TimestampTz || b == ValueType::TimestampTz;
        // Equal types returned at the top, so without a zoned side the pair must be a date and a
        // timestamp.
        return zoned ? ValueType::TimestampTz : ValueType::Timestamp;
    }
    return ValueType::Text;
}

std::variant<ValueType, QueryResult> common_column_type(
    std::string_view construct, std::span<const std::optional<ValueType>> types,
    std::span<const std::string_view> unknown_cells) {
    const CommonType common = common_value_type(types);
    if (common.clash) {
        return QueryResult::error(
            std::string(construct) + " types " + expr::type_display_name(common.clash->first) +
                " and " + expr::type_display_name(common.clash->second) + " cannot be matched",
            "42804");
    }
    // With no typed branch to decide, the unknown literals are taken as text.
    const ValueType type = common.type.value_or(ValueType::Text);
    // Untyped cells did not take part in choosing the type, so each must now prove readable as it.
    // NULL fits every type, and the first refusal ends the check.
    for (const std::string_view cell : unknown_cells) {
        if (is_null_cell(cell)) continue;
        if (auto refusal = expr::literal_input_refusal(type, cell)) {
            return QueryResult::error(std::move(*refusal), "22P02");
        }
    }
    return type;
}

void widen_cells(std::vector<ResultRow>& rows, std::size_t index, ValueType from, ValueType to) {
    // Only a date source is rewritten; cells of any other type keep their spelling even when the
    // column's type changes.
    if (from == to || from != ValueType::Date) return;
    for (ResultRow& row : rows) {
        if (index >= row.size() || is_null_cell(row[index])) continue;
        const Value read = parse_value(row[index], to);
        // A cell that reads as NULL in the target type is left as it was rather than overwritten.
        if (!read.is_null) row[index] = value_to_text(read);
    }
}

// A text cell is kept byte for byte: an empty text or the text "null" is no SQL NULL.
Value result_cell_value(std::string_view cell, ValueType type) {
    return value_from_cell(cell, type);
}

std::vector<Value> result_row_values(const ResultRow& row,
                                     const std::vector<ResultColumn>& columns) {
    std::vector<Value> values;
    values.reserve(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        values.push_back(k < row.size() ? result_cell_value(row[k], columns[k].value_type)
                                        : Value::null());
    }
    return values;
}

namespace {

// A number's key is its value, not its spelling: 1, 1.0 and 1.00 are one key, as are the
// jsonb documents {"b": 1} and {"b": 1.0}.
std::string cell_key_text(std::string_view cell, ValueType type) {
    if (type == ValueType::Jsonb) return fn::jsonb_key_text(cell);
    // Outside jsonb and the numeric types, the cell's own bytes are the key.
    if (numeric_rank(type) < 0) return std::string(cell);
    const Value value = parse_value(cell, type);
    return type == ValueType::Numeric ? normalised_numeric_text(value) : value_to_text(value);
}

}  // namespace

// Every non-NULL cell is written as its length, a colon and its key text, so cell borders cannot
// blur: "a","bc" gives 1:a2:bc while "ab","c" gives 2:ab1:c. NULL is written as N;, which no
// length can start with. A cell missing from a short row counts as NULL.
std::string result_row_key(const ResultRow& row, const std::vector<ResultColumn>& columns) {
    std::string key;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::string_view cell = k < row.size() ? std::string_view(row[k]) : kNullCell;
        if (is_null_cell(cell)) {
            key += "N;";
            continue;
        }
        const std::string text = cell_key_text(cell, columns[k].value_type);
        key += std::to_string(text.size());
        key += ':';
        key += text;
    }
    return key;
}

// Every failure returns before a row is moved or the message is set, so a refused clause leaves
// the result as it came. Sorting comes before the window is cut, because LIMIT and OFFSET count
// rows in their final order.
Status apply_result_clause(Engine& engine, QueryResult& result, std::string_view clause,
                           std::string_view tag) {
    if (!trim(clause).empty()) {
        // A dummy select list turns the bare clause into a full statement, so the ordinary SELECT
        // parser can read it.
        auto parsed = parse_select("SELECT 1 " + std::string(clause));
        if (!parsed) return Error{parsed.error()};
        if (Status window = resolve_row_window(engine, *parsed); !window) return window;
        std::vector<std::size_t> positions;
        std::vector<SortKey> spec;
        for (const auto& item : parsed->order_by) {
            const auto k = output_column(item.expression, result.columns);
            if (!k)
                return Error{"column \"" + std::string(trim(item.expression)) +
                             "\" does not exist"};
            positions.push_back(*k);
            // Without an explicit NULLS FIRST or LAST, descending keys put NULLs first and
            // ascending keys put them last, as PostgreSQL does.
            spec.push_back({item.descending, item.nulls_first.value_or(item.descending),
                            array_element_value_type_of(result.columns[*k].oid)});
        }
        if (!positions.empty()) {
            // Typed keys are built once per row, so the sort compares values and not cell text.
            // keys[i] belongs to result.rows[i], which holds only while the rows stay in their old
            // order.
            std::vector<std::vector<Value>> keys;
            keys.reserve(result.rows.size());
            for (const auto& row : result.rows) {
                std::vector<Value> key;
                for (const std::size_t k : positions) {
                    key.push_back(k < row.size()
                                      ? result_cell_value(row[k], result.columns[k].value_type)
                                      : Value::null());
                }
                keys.push_back(std::move(key));
            }
            // The sort permutes row numbers, and the rows then move once each into their new
            // places.
            std::vector<std::size_t> order(result.rows.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            sort_rows(order, keys, spec);
            std::vector<ResultRow> sorted;
            sorted.reserve(order.size());
            for (const std::size_t i : order) sorted.push_back(std::move(result.rows[i]));
            result.rows = std::move(sorted);
        }
        const RowWindow window = row_window(result.rows.size(), parsed->offset, parsed->limit);
        // The tail goes first, because cutting the front would shift the positions that window.end
        // refers to. For ten rows and a window from 2 to 5, dropping rows 5 to 9 and then 0 to 1
        // leaves three.
        result.rows.erase(result.rows.begin() + static_cast<std::ptrdiff_t>(window.end),
                          result.rows.end());
        result.rows.erase(result.rows.begin(),
                          result.rows.begin() + static_cast<std::ptrdiff_t>(window.begin));
    }
    // Set even for an empty clause, and counted after the cut, so the tag reports the rows that
    // remain.
    result.message = std::string(tag) + " " + std::to_string(result.rows.size());
    return ok_status();
}

}  // namespace kivdb
