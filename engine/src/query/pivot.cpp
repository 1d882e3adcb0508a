// PIVOT computes one aggregate per (group, pivot value), groups in order of first appearance
// and keyed by their values (never by a joined text); UNPIVOT turns listed columns into
// (name, value) rows and drops SQL NULLs only.
#include "query/pivot.h"

#include <algorithm>
#include <unordered_map>

#include "core/decimal.h"
#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/number_sum.h"
#include "query/ordering.h"
#include "query/result_rows.h"
#include "query/row_expression.h"
#include "query/row_window_values.h"
#include "query/select_parse.h"
#include "query/select_pipeline.h"
#include "query/statement_sources.h"

namespace kivdb {

namespace {

// Rewrites a loaded relation so that values become columns or columns become rows. The FROM text
// is parsed into one clause shape for both directions, and its flag picks the builder that fills a
// new relation with rows of its own. execute_pivot_select runs the whole path and hands the result
// to the ordinary select pipeline. pivot_source and pivot_columns offer the parts to a caller that
// loads the source itself; both must be given the same FROM text. Row references are added last,
// once the owned rows are complete.
struct PivotClause {
    bool unpivot = false;
    std::string source;  // the FROM text before the keyword
    std::string head;    // agg(arg) for PIVOT, the value column for UNPIVOT
    std::string column;  // the pivot column, or the name column for UNPIVOT
    std::vector<std::string> items;
};

// Gives the first match only; a second clause later in the text is not looked at.
std::optional<std::size_t> pivot_keyword(std::string_view from, std::string_view word) {
    const auto found = find_top_level_keyword(from, word);
    if (found.empty()) return std::nullopt;
    return found.front();
}

Result<PivotClause> parse_pivot(std::string_view from) {
    PivotClause clause;
    // UNPIVOT is looked for first and decides the direction; PIVOT is tried only when it is
    // absent.
    auto at = pivot_keyword(from, "UNPIVOT");
    clause.unpivot = at.has_value();
    if (!at) at = pivot_keyword(from, "PIVOT");
    const std::string name = clause.unpivot ? "UNPIVOT" : "PIVOT";
    if (!at) return Error{name + ": parse error"};
    clause.source = std::string(trim(from.substr(0, *at)));
    const std::size_t open = from.find('(', *at);
    if (open == std::string_view::npos) return Error{name + ": missing ("};
    const auto close = find_matching_paren_from(from, open);
    if (!close) return Error{name + ": missing )"};
    const std::string_view inner = from.substr(open + 1, *close - open - 1);
    const auto for_at = find_top_level_keyword(inner, "FOR");
    if (for_at.empty()) return Error{name + ": missing FOR"};
    // The search starts at FOR, so an IN inside the head is not taken for the list. The offset
    // found is relative to FOR, hence the addition below.
    const auto in_at = find_top_level_keyword(inner.substr(for_at.front()), "IN");
    if (in_at.empty()) return Error{name + ": missing IN"};
    const std::size_t in = for_at.front() + in_at.front();
    clause.head = std::string(trim(inner.substr(0, for_at.front())));
    // The 3 is the length of FOR. In SUM(v) FOR q IN ('a'), FOR is at 7 and IN at 13, so three
    // bytes from offset 10 are taken and trimmed to q.
    clause.column = std::string(trim(inner.substr(for_at.front() + 3, in - for_at.front() - 3)));
    const auto list = strip_outer_parens(inner.substr(in + 2));
    if (!list) return Error{name + ": missing IN ("};
    // Items are kept as written, quotes and aliases included: PIVOT takes them apart in
    // pivot_value, UNPIVOT looks them up as column names.
    for (const auto item : split_top_level_commas(*list)) clause.items.emplace_back(trim(item));
    return clause;
}

// An IN item: its value (a quoted literal unquoted) and the column name it gives.
struct PivotValue {
    std::string value;
    std::string name;
};

PivotValue pivot_value(std::string_view item) {
    std::string_view alias;
    const auto as = find_top_level_keyword(item, "AS");
    if (!as.empty()) {
        // The alias is cut out first, since the offset of AS is valid only until `item` is
        // shortened on the next line.
        alias = trim(item.substr(as.front() + 2));
        item = trim(item.substr(0, as.front()));
    }
    std::string value(item);
    if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') {
        value.clear();
        // The bounds leave out the two outer quotes.
        for (std::size_t i = 1; i + 1 < item.size(); ++i) {
            value += item[i];
            // A doubled quote stands for one: the first is copied and the second skipped, so
            // 'it''s' gives it's.
            if (item[i] == '\'' && item[i + 1] == '\'') ++i;
        }
    }
    // Without an alias the column is named after the unquoted value, so 'Q1' gives a column Q1.
    std::string name = alias.empty() ? value : std::string(alias);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return {value, name};
}

enum class Aggregate : std::uint8_t { Count, Sum, Avg, Min, Max };

// The parsed aggregate call. The column is an index into the source relation's columns and is set
// for every call but COUNT(*), so code must test it, or the kind, before reading it.
struct AggregateSpec {
    Aggregate kind = Aggregate::Count;
    std::optional<std::size_t> column;  // nothing for COUNT(*)
};

Result<AggregateSpec> parse_aggregate(std::string_view head, const Relation& rel) {
    constexpr std::pair<std::string_view, Aggregate> kNames[] = {{"COUNT", Aggregate::Count},
                                                                 {"SUM", Aggregate::Sum},
                                                                 {"AVG", Aggregate::Avg},
                                                                 {"MIN", Aggregate::Min},
                                                                 {"MAX", Aggregate::Max}};
    const std::size_t open = head.find('(');
    const auto close =
        open == std::string_view::npos ? std::nullopt : find_matching_paren_from(head, open);
    // Covers both a head without a parenthesis and one whose parenthesis is not closed.
    if (!close)
        return Error{"PIVOT: expected an aggregate call, found \"" + std::string(head) + "\""};
    const std::string_view function = trim(head.substr(0, open));
    const std::string_view argument = trim(head.substr(open + 1, *close - open - 1));
    AggregateSpec spec;
    bool known = false;
    for (const auto& [word, kind] : kNames) {
        // The name is matched in any case, so sum and SUM are the same aggregate.
        if (iequals_ascii(function, word)) {
            spec.kind = kind;
            known = true;
        }
    }
    if (!known) return Error{"PIVOT: unsupported aggregate " + std::string(function)};
    // The star is accepted for COUNT alone; with any other aggregate it goes on to the column
    // lookup like a name.
    if (argument == "*" && spec.kind == Aggregate::Count) return spec;
    spec.column = plain_column(argument, rel);
    if (!spec.column) return Error{"PIVOT column '" + std::string(argument) + "' not found"};
    return spec;
}

// The running state of one output cell, one per group and IN item. The sums and the best value are
// kept side by side whatever the aggregate is, and finish reads the one that applies.
struct Accumulator {
    std::int64_t count = 0;
    Value best = Value::null();
    std::int64_t integer_sum = 0;
    bool overflow = false;
    double float_sum = 0;
    NumberSum exact_sum;  // NUMERIC sums, at their scale
};

void accumulate(Accumulator& acc, const AggregateSpec& spec, RowRef row) {
    // COUNT(*) counts rows, so it returns before any cell is read and NULLs make no difference to
    // it.
    if (!spec.column) {
        ++acc.count;
        return;
    }
    const Value& v = cell_at(row, *spec.column);
    // NULLs are skipped before the count goes up, so COUNT(column) leaves them out and AVG does
    // not divide by them.
    if (v.is_null) return;
    ++acc.count;
    // Once set, the flag stays set and the short circuit stops further adding. It is not an error
    // yet, because only an integer SUM reads it, in finish.
    acc.overflow =
        acc.overflow || __builtin_add_overflow(acc.integer_sum, v.int_val, &acc.integer_sum);
    acc.float_sum += is_float_type(v.value_type) ? v.float_val : numeric_double(v);
    if (v.value_type == ValueType::Numeric) (void)acc.exact_sum.add(v);
    // The first non-NULL value is always taken. Later ones must be strictly better, so among
    // equals the earliest stays.
    const bool better =
        acc.best.is_null || (spec.kind == Aggregate::Min ? compare_typed(v, acc.best) < 0
                                                         : compare_typed(v, acc.best) > 0);
    if (better) acc.best = v;
}

// The aggregate's type over a column of `type`.
ValueType aggregate_type(const AggregateSpec& spec, const Relation& rel) {
    // COUNT has to return before the next line, which reads a column that COUNT(*) does not have.
    if (spec.kind == Aggregate::Count) return ValueType::BigInt;
    const ValueType type = rel.def.columns[*spec.column].value_type;
    if (spec.kind == Aggregate::Min || spec.kind == Aggregate::Max) return type;
    if (spec.kind == Aggregate::Avg) return ValueType::DoublePrecision;
    if (is_float_type(type)) return ValueType::DoublePrecision;
    // Integer sums widen to BIGINT, so a SMALLINT column can add up past its own range.
    return type == ValueType::Numeric ? ValueType::Numeric : ValueType::BigInt;
}

// Turns one cell's state into its value. `type` comes from aggregate_type and is settled once for
// the query, so the cells of all groups agree with the declared column.
Result<Value> finish(const Accumulator& acc, const AggregateSpec& spec, ValueType type) {
    // COUNT comes before the empty test: a cell no row reached is 0 for COUNT but NULL for the
    // other aggregates.
    if (spec.kind == Aggregate::Count) return Value::bigint(acc.count);
    if (acc.count == 0) return Value::null();
    switch (spec.kind) {
        case Aggregate::Min:
        case Aggregate::Max:
            return acc.best;
        case Aggregate::Avg:
            // The count is above zero here, as an empty cell has already returned NULL.
            return Value::float_value(acc.float_sum / static_cast<double>(acc.count));
        default:
            break;
    }
    if (type == ValueType::DoublePrecision) return Value::float_value(acc.float_sum);
    if (type == ValueType::Numeric) return acc.exact_sum.sum();
    // An integer sum that left the 64-bit range fails the query; the wrapped sum is not returned.
    if (acc.overflow) return Error{"bigint out of range"};
    return Value::typed_int(acc.integer_sum, type);
}

// The key that decides which rows share a group. The values ab and NULL give 2:abN; and an empty
// text gives 0:, so a NULL differs from an empty text while NULLs group together.
std::string values_key(RowRef row, const std::vector<std::size_t>& columns) {
    std::string key;
    for (const std::size_t k : columns) {
        const Value& v = cell_at(row, k);
        const std::string text = v.is_null ? std::string() : value_to_text(v);
        key += v.is_null ? "N;" : std::to_string(text.size()) + ":" + text;
    }
    return key;
}

void add_column(Relation& out, std::string_view source, std::string name, ValueType type) {
    ColumnDef def;
    def.name = std::move(name);
    def.value_type = type;
    def.defined = true;
    // The name is copied here before `def` is moved away on the next line; swapping the two would
    // read a moved-from name. Both lists grow together, so one index serves either.
    out.columns.push_back({std::string(source), def.name});
    out.def.columns.push_back(std::move(def));
}

// Call it once, after the last row has been added to `owned`: adding more could move the rows
// already there.
void point_rows(Relation& out) {
    for (const auto& row : out.owned) out.rows.emplace_back(row);
}

Result<Relation> pivot_relation(const PivotClause& clause, const Relation& rel) {
    const auto pivot_column = plain_column(clause.column, rel);
    if (!pivot_column) return Error{"PIVOT column '" + clause.column + "' not found"};
    auto spec = parse_aggregate(clause.head, rel);
    if (!spec) return Error{spec.error()};
    std::vector<PivotValue> values;
    for (const auto& item : clause.items) values.push_back(pivot_value(item));
    std::vector<std::size_t> group_columns;
    for (std::size_t k = 0; k < rel.def.columns.size(); ++k) {
        // Every column the clause does not use is a grouping column. For (region, q, v), SUM(v)
        // FOR q groups by region. COUNT(*) has no column, and an empty optional equals no index,
        // so there v groups as well.
        if (k != *pivot_column && k != spec->column) group_columns.push_back(k);
    }
    std::unordered_map<std::string, std::size_t> group_of;
    std::vector<RowRef> first_rows;
    std::vector<std::vector<Accumulator>> cells;
    for (const RowRef row : rel.rows) {
        // emplace leaves an existing entry alone, so a known key gives its old group number and a
        // new one the next free number. That number indexes first_rows and cells, which must
        // therefore grow together.
        const auto [it, added] =
            group_of.emplace(values_key(row, group_columns), first_rows.size());
        if (added) {
            first_rows.push_back(row);
            cells.emplace_back(values.size());
        }
        const Value& pivot = cell_at(row, *pivot_column);
        // Tested only after the group was created, so a group whose pivot values are all NULL
        // still gets its row, with empty cells.
        if (pivot.is_null) continue;
        const std::string text = value_to_text(pivot);
        for (std::size_t v = 0; v < values.size(); ++v) {
            // Compared by display text, so an integer 2024 matches both 2024 and '2024' in the
            // list. The loop does not stop at a match, so a value listed twice under two aliases
            // fills both columns.
            if (values[v].value == text) accumulate(cells[it->second][v], *spec, row);
        }
    }
    Relation out;
    // The output columns take the source name of the first input column; a relation without
    // columns gives an empty one.
    const std::string source = rel.columns.empty() ? std::string() : rel.columns.front().source;
    for (const std::size_t k : group_columns) {
        add_column(out, source, rel.def.columns[k].name, rel.def.columns[k].value_type);
    }
    // Taken from the column, not from the rows, so the result has typed columns even when the
    // source is empty.
    const ValueType type = aggregate_type(*spec, rel);
    for (const auto& v : values) add_column(out, source, v.name, type);
    for (std::size_t g = 0; g < first_rows.size(); ++g) {
        RowValues row;
        // Any row of the group would do, as their grouping values have equal texts; the first one
        // was kept for this.
        for (const std::size_t k : group_columns) row.push_back(cell_at(first_rows[g], k));
        // Cells no row matched are finished too, so each output row has one value per IN item, in
        // the order of the list.
        for (const auto& acc : cells[g]) {
            auto value = finish(acc, *spec, type);
            if (!value) return Error{value.error()};
            row.push_back(std::move(*value));
        }
        out.owned.push_back(std::move(row));
    }
    point_rows(out);
    return out;
}

Result<Relation> unpivot_relation(const PivotClause& clause, const Relation& rel) {
    std::vector<std::pair<std::size_t, std::string>> listed;
    for (const auto& item : clause.items) {
        // A listed name that is no column of the source is passed over; the clause fails only when
        // none is left.
        if (const auto k = plain_column(item, rel)) listed.emplace_back(*k, item);
    }
    if (listed.empty()) return Error{"UNPIVOT: no valid columns found in IN clause"};
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < rel.def.columns.size(); ++k) {
        const bool is_listed = std::any_of(listed.begin(), listed.end(),
                                           [&](const auto& entry) { return entry.first == k; });
        if (!is_listed) kept.push_back(k);
    }
    ValueType value_type = rel.def.columns[listed.front().first].value_type;
    for (const auto& entry : listed) {
        // The listed columns share one output column, so their types are folded into a single one,
        // starting from the first.
        value_type = wider_column_type(value_type, rel.def.columns[entry.first].value_type);
    }
    Relation out;
    const std::string source = rel.columns.empty() ? std::string() : rel.columns.front().source;
    for (const std::size_t k : kept)
        add_column(out, source, rel.def.columns[k].name, rel.def.columns[k].value_type);
    // The output order is the kept columns, then the name, then the value; the loop below must
    // push its values in the same order.
    add_column(out, source, clause.column, ValueType::Text);
    add_column(out, source, clause.head, value_type);
    for (const RowRef row : rel.rows) {
        for (const auto& [k, item] : listed) {
            const Value& v = cell_at(row, k);
            // Each non-NULL listed cell gives a row: three listed columns with one NULL give two,
            // and a source row with NULL in all of them gives none.
            if (v.is_null) continue;
            RowValues values;
            for (const std::size_t keep : kept) values.push_back(cell_at(row, keep));
            // The name is the item as written in the IN list, not the name in the column's
            // definition.
            values.push_back(Value::text_value(item));
            // A cell already of the common type is passed on as it is; the others are converted by
            // way of their text.
            values.push_back(
                v.value_type == value_type ? v : parse_value(value_to_text(v), value_type));
            out.owned.push_back(std::move(values));
        }
    }
    point_rows(out);
    return out;
}

}  // namespace

bool has_pivot_clause(std::string_view text) {
    const auto stmt = parse_select(text);
    // A text that does not parse as a SELECT, or has no FROM, answers false and raises no error
    // here.
    if (!stmt || stmt->from.empty()) return false;
    return pivot_keyword(stmt->from, "PIVOT") || pivot_keyword(stmt->from, "UNPIVOT");
}

// Parses the whole clause, so a malformed one fails here, before the caller has loaded anything.
Result<std::string> pivot_source(std::string_view from) {
    auto clause = parse_pivot(from);
    if (!clause) return Error{clause.error()};
    return std::move(clause->source);
}

Result<Relation> pivot_columns(std::string_view from, const Relation& source) {
    auto clause = parse_pivot(from);
    if (!clause) return Error{clause.error()};
    return clause->unpivot ? unpivot_relation(*clause, source) : pivot_relation(*clause, source);
}

QueryResult execute_pivot_select(Engine& engine, std::string_view text) {
    auto stmt = parse_select(strip_trailing_semicolons(trim(text)));
    if (!stmt) return QueryResult::error(stmt.error());
    // Settled before the source is loaded, so a failing LIMIT or OFFSET ends the statement without
    // reading it.
    if (Status window = resolve_row_window(engine, *stmt); !window) {
        return QueryResult::error(window.error());
    }
    auto clause = parse_pivot(stmt->from);
    // 42601 is the SQLSTATE for a syntax error.
    if (!clause) return QueryResult::error(clause.error(), "42601");
    auto rel = load_single_source(engine, clause->source, clause->unpivot ? "UNPIVOT" : "PIVOT");
    if (!rel) return QueryResult::error(rel.error());
    auto out = clause->unpivot ? unpivot_relation(*clause, *rel) : pivot_relation(*clause, *rel);
    if (!out) return QueryResult::error(out.error(), "42703");
    // The rest of the statement runs over the reshaped relation, so its select list and conditions
    // see the new columns.
    return run_select_pipeline(engine, *stmt, *out);
}

}  // namespace kivdb
