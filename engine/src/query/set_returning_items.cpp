// Set-returning select items: the arrays are read with the statement, then spread over rows.
#include "query/set_returning_items.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/array_types.h"
#include "core/null_cell.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/array_text.h"
#include "query/result_rows.h"
#include "query/select_dispatch.h"
#include "query/series_type.h"
#include "query/series_values.h"
#include "query/set_returning_sources.h"

namespace kivdb {

namespace {

constexpr std::int32_t kInt2VectorOid = 22;
constexpr std::int32_t kOidVectorOid = 30;

// The column name of an item whose call is the whole item, by its kind (a Call item's is its
// function's).
constexpr std::array<std::string_view, 4> kExpansionNames = {"", "unnest", "generate_subscripts",
                                                             "generate_series"};

// An item taken to be spread: how, the expression read with the statement in its place, and
// for a Call the function to run over that expression's values.
struct TakenItem {
    ItemExpansion kind = ItemExpansion::None;
    std::string expression;
    SetCall call;
};

// The array of bounds a numeric generate_series(start, stop [, step]) spreads; nothing for a
// series over instants, whose bounds and step make no one array.
std::optional<std::string> series_bounds(std::string_view inside,
                                         const std::vector<std::string_view>& args) {
    const auto type = series_type(inside);
    if (args.size() < 2 || args.size() > 3 || !type || *type == ValueType::Timestamp ||
        *type == ValueType::TimestampTz) {
        return std::nullopt;
    }
    return "ARRAY[" + std::string(inside) + "]";
}

// The types a call's arguments are read back as: a series over instants is told apart from
// one over numbers by its bounds' types, which their texts no longer carry.
std::vector<std::string> argument_casts(std::string_view function, std::string_view inside) {
    if (function != "generate_series") return {};
    const auto type = series_type(inside);
    if (type == ValueType::Timestamp) return {"timestamp", "timestamp", "interval"};
    if (type == ValueType::TimestampTz) return {"timestamptz", "timestamptz", "interval"};
    return {};
}

// Another set-returning function FROM reads, as a whole item: its arguments as one text array,
// read with the statement, and the call to run over each row's values.
std::optional<TakenItem> argument_call(std::string_view function, std::string_view inside,
                                       const std::vector<std::string_view>& args) {
    if (!is_item_set_function(function)) return std::nullopt;
    std::string array;
    for (const std::string_view arg : args) {
        array += (array.empty() ? "ARRAY[(" : ", (") + std::string(trim(arg)) + ")::text";
    }
    array = array.empty() ? "ARRAY[]::text[]" : array + "]";
    return TakenItem{ItemExpansion::Call, std::move(array),
                     SetCall{std::string(function), argument_casts(function, inside), args.size()}};
}

// What `expression` spreads when it is a whole call unnest(a), generate_subscripts(a, 1), a
// generate_series over numbers, or another set-returning function FROM reads.
std::optional<TakenItem> set_returning_call(std::string_view expression) {
    static constexpr std::pair<std::string_view, ItemExpansion> kCalls[] = {
        {"unnest(", ItemExpansion::Elements},
        {"pg_catalog.unnest(", ItemExpansion::Elements},
        {"generate_subscripts(", ItemExpansion::Subscripts},
        {"pg_catalog.generate_subscripts(", ItemExpansion::Subscripts},
        {"generate_series(", ItemExpansion::Series},
        {"pg_catalog.generate_series(", ItemExpansion::Series},
    };
    const std::size_t open = expression.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = find_matching_paren_from(expression, open);
    if (!close || *close + 1 != expression.size()) return std::nullopt;
    const std::string_view inside = expression.substr(open + 1, *close - open - 1);
    const auto args = split_top_level_commas(inside);
    for (const auto& [head, kind] : kCalls) {
        if (!istarts_with_ascii(expression, head) || head.size() != open + 1) continue;
        if (kind == ItemExpansion::Elements && args.size() == 1) {
            return TakenItem{kind, std::string(trim(args[0])), {}};
        }
        if (kind == ItemExpansion::Subscripts && args.size() == 2 && trim(args[1]) == "1") {
            return TakenItem{kind, std::string(trim(args[0])), {}};
        }
        if (kind != ItemExpansion::Series) return std::nullopt;
        if (auto bounds = series_bounds(inside, args)) return TakenItem{kind, std::move(*bounds), {}};
    }
    std::string_view function = trim(expression.substr(0, open));
    if (istarts_with_ascii(function, "pg_catalog.")) function.remove_prefix(11);
    const std::string name = to_lower_ascii(function);
    if (name == "unnest" || name == "generate_subscripts") return std::nullopt;
    return argument_call(name, inside, args);
}

ResultColumn element_column(const ResultColumn& array, ItemExpansion kind, std::string name) {
    if (kind == ItemExpansion::Subscripts) return {std::move(name), 23, ValueType::Integer};
    if (array.oid == kInt2VectorOid) return {std::move(name), 21, ValueType::SmallInt};
    if (array.oid == kOidVectorOid) return {std::move(name), 26, ValueType::BigInt};
    if (const std::int32_t element = array_element_oid(array.oid)) {
        return {std::move(name), element, array_element_value_type(array.oid)};
    }
    return {std::move(name), 25, ValueType::Text};
}

bool is_plain_name(std::string_view text) {
    return !text.empty() && !is_ascii_digit(text.front()) &&
           std::all_of(text.begin(), text.end(), is_word_byte);
}

// An ORDER BY whose every key is an output column (an ordinal, or an item's alias or bare
// column name), written over output columns; "" without keys, nothing when a key is another
// expression, which would have to be computed over the spread rows.
std::optional<std::string> output_order_clause(const std::vector<OrderItem>& order_by,
                                               const std::vector<SelectItem>& items) {
    std::string clause;
    for (const OrderItem& key : order_by) {
        const std::string_view written = trim(key.expression);
        const bool ordinal =
            !written.empty() && written.find_first_not_of("0123456789") == std::string_view::npos;
        const bool named = std::any_of(items.begin(), items.end(), [&](const SelectItem& item) {
            return iequals_ascii(item.alias.empty() ? item.expression : item.alias, written);
        });
        if (!ordinal && !(named && is_plain_name(written))) return std::nullopt;
        clause += clause.empty() ? "ORDER BY " : ", ";
        clause += std::string(written) + (key.descending ? " DESC" : " ASC");
        if (key.nulls_first) clause += *key.nulls_first ? " NULLS FIRST" : " NULLS LAST";
    }
    return clause;
}

// The series of a row's bounds [start, stop] or [start, stop, step]: none when one is NULL.
Result<std::vector<std::string>> series_of_bounds(Engine& engine,
                                                  const std::vector<std::string>& bounds) {
    if (std::any_of(bounds.begin(), bounds.end(), is_null_cell)) return std::vector<std::string>{};
    std::vector<Decimal> numbers;
    for (const std::string& bound : bounds) {
        auto number = Decimal::parse(bound);
        if (!number) return Error{"invalid input syntax for type numeric: \"" + bound + "\""};
        numbers.push_back(*number);
    }
    const Decimal step = numbers.size() > 2 ? numbers[2] : Decimal::of_integer(1);
    return numeric_series_values(engine, numbers[0], numbers[1], step);
}

// The values an item's cell spreads over rows: its array's elements, or its bounds' series.
Result<std::vector<std::string>> spread_values(Engine& engine, const std::string& cell,
                                               ItemExpansion kind) {
    auto elements = fn::array_or_vector_elements(cell);
    if (!elements) return Error{"malformed array literal: \"" + cell + "\""};
    if (kind != ItemExpansion::Series) return std::move(*elements);  // a Call's arguments too
    return series_of_bounds(engine, *elements);
}

// An argument of a Call read back: its text as a literal (NULL as itself), cast where the call
// says.
std::string call_argument(const std::string& value, const SetCall& call, std::size_t at) {
    const std::string literal = is_null_cell(value) ? std::string("NULL") : quoted_literal(value);
    return at < call.casts.size() ? literal + "::" + call.casts[at] : literal;
}

// The rows `call` gives over `arguments`, run as FROM runs the function, with its column type.
QueryResult call_rows(Engine& engine, const SetCall& call,
                      const std::vector<std::string>& arguments) {
    std::string text = "SELECT * FROM " + call.function + "(";
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        text += (k > 0 ? ", " : "") + call_argument(arguments[k], call, k);
    }
    return run_select_statement(engine, text + ") AS " + call.function);
}

// The column a Call item announces when no row ran it: the function's own over NULL
// arguments; the column left as it is when that call is refused.
ResultColumn unrun_call_column(Engine& engine, const SetCall& call, const ResultColumn& column) {
    const QueryResult rows = call_rows(
        engine, call, std::vector<std::string>(call.arguments, std::string(kNullCell)));
    if (!rows.ok || rows.columns.empty()) return column;
    return {column.name, rows.columns[0].oid, rows.columns[0].value_type};
}

// DISTINCT over the spread rows: the first of each set of equal rows.
void keep_distinct_rows(QueryResult& result) {
    std::unordered_set<std::string> seen;
    std::vector<ResultRow> kept;
    for (ResultRow& row : result.rows) {
        if (seen.insert(result_row_key(row, result.columns)).second) kept.push_back(std::move(row));
    }
    result.rows = std::move(kept);
}

}  // namespace

std::optional<SpreadPlan> take_set_returning_items(SelectStatement& stmt) {
    if (!stmt.distinct_on.empty() || !stmt.window.empty() || !stmt.limit_expression.empty() ||
        !stmt.offset_expression.empty()) {
        return std::nullopt;
    }
    std::vector<ItemExpansion> expansions(stmt.items.size(), ItemExpansion::None);
    std::vector<SetCall> calls(stmt.items.size());
    std::vector<SelectItem> items = stmt.items;
    bool any = false;
    for (std::size_t k = 0; k < items.size(); ++k) {
        auto call = set_returning_call(items[k].expression);
        if (!call) continue;
        // A group key's rows are spread before grouping (set_returning_sources.h); any other
        // item's array is computed for each group, then spread.
        if (groups_by_item(stmt, k)) return std::nullopt;
        expansions[k] = call->kind;
        if (items[k].alias.empty()) {
            items[k].alias = call->kind == ItemExpansion::Call
                                 ? call->call.function
                                 : std::string(kExpansionNames[static_cast<std::size_t>(call->kind)]);
        }
        items[k].expression = std::move(call->expression);
        calls[k] = std::move(call->call);
        any = true;
    }
    if (!any) return std::nullopt;
    std::optional<std::string> clause = output_order_clause(stmt.order_by, items);
    if (!clause) return std::nullopt;
    if (stmt.limit != kNoLimit) *clause += " LIMIT " + std::to_string(stmt.limit);
    if (stmt.offset != 0) *clause += " OFFSET " + std::to_string(stmt.offset);
    SpreadPlan plan{std::move(expansions), std::move(calls), stmt.distinct, std::move(*clause)};
    stmt.items = std::move(items);
    stmt.distinct = false;
    stmt.order_by.clear();
    stmt.limit = kNoLimit;
    stmt.offset = 0;
    return plan;
}

QueryResult expand_set_returning_rows(Engine& engine, QueryResult result, const SpreadPlan& plan) {
    const std::vector<ItemExpansion>& expansions = plan.expansions;
    if (!result.ok || result.columns.size() != expansions.size()) return result;
    std::vector<ResultRow> rows;
    std::vector<std::optional<ResultColumn>> call_columns(expansions.size());
    for (const ResultRow& row : result.rows) {
        std::vector<std::vector<std::string>> arrays(row.size());
        // The first subscript of each array: 0 for a catalog vector (int2vector), as written
        // for an array with bounds, else 1.
        std::vector<std::int64_t> lower(row.size(), 1);
        std::size_t longest = 0;
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (expansions[k] == ItemExpansion::None || is_null_cell(row[k])) continue;
            lower[k] = fn::first_subscript(row[k]);
            auto values = spread_values(engine, row[k], expansions[k]);
            if (!values) return QueryResult::error(values.error());
            if (expansions[k] == ItemExpansion::Call) {
                QueryResult called = call_rows(engine, plan.calls[k], *values);
                if (!called.ok) return called;
                if (!call_columns[k]) {
                    call_columns[k] = ResultColumn{result.columns[k].name, called.columns[0].oid,
                                                   called.columns[0].value_type};
                }
                values->clear();
                for (ResultRow& given : called.rows) values->push_back(std::move(given[0]));
            }
            arrays[k] = std::move(*values);
            longest = std::max(longest, arrays[k].size());
        }
        for (std::size_t at = 0; at < longest; ++at) {
            ResultRow out = row;
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (expansions[k] == ItemExpansion::None) continue;
                const bool present = at < arrays[k].size();
                if (!present) {
                    out[k] = std::string(kNullCell);
                } else if (expansions[k] == ItemExpansion::Subscripts) {
                    out[k] = std::to_string(static_cast<std::int64_t>(at) + lower[k]);
                } else {
                    out[k] = arrays[k][at];
                }
            }
            rows.push_back(std::move(out));
        }
    }
    for (std::size_t k = 0; k < expansions.size(); ++k) {
        if (expansions[k] == ItemExpansion::None) continue;
        if (expansions[k] == ItemExpansion::Call) {
            result.columns[k] = call_columns[k] ? *call_columns[k]
                                                : unrun_call_column(engine, plan.calls[k],
                                                                    result.columns[k]);
            continue;
        }
        result.columns[k] =
            element_column(result.columns[k], expansions[k], result.columns[k].name);
    }
    result.rows = std::move(rows);
    if (plan.distinct) keep_distinct_rows(result);
    if (Status kept = apply_result_clause(engine, result, plan.clause, "SELECT"); !kept) {
        return QueryResult::error(kept.error());
    }
    return result;
}

}  // namespace kivdb
