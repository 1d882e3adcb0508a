// The SELECT pipeline over one relation: filter, group, project, deduplicate, order, window.
#include "query/select_pipeline.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_set>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/array_order.h"
#include "expr/functions/json_value.h"
#include "query/grouping.h"
#include "query/held_bytes.h"
#include "query/integer_sort_keys.h"
#include "query/join_exec.h"
#include "query/json_sort_keys.h"
#include "query/ordering.h"
#include "query/projection.h"
#include "query/row_cap.h"
#include "query/value_key.h"
#include "query/window_exec.h"
#include "query/window_rewrite.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Where a sort (or DISTINCT ON) key takes its value: a result column or its own expression.
struct KeySource {
    std::optional<std::size_t> output;
    std::optional<RowExpression> expression;
};

Result<KeySource> resolve_key(Engine& engine, std::string_view text,
                              const std::vector<OutputColumn>& outputs, const Relation& rel,
                              bool ordinals) {
    text = trim(text);
    if (ordinals && !text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c); })) {
        const std::size_t n = text.size() > 9 ? 0 : std::stoul(std::string(text));
        if (n == 0 || n > outputs.size()) {
            return Error{"ORDER BY position " + std::string(text) + " is not in select list"};
        }
        return KeySource{n - 1, std::nullopt};
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (outputs[k].aliased && iequals_ascii(outputs[k].name, unquote(text))) {
            return KeySource{k, std::nullopt};
        }
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (!outputs[k].expression.empty() && iequals_ascii(outputs[k].expression, text)) {
            return KeySource{k, std::nullopt};
        }
    }
    auto e = RowExpression::compile(engine, text, rel);
    if (!e) {
        // An output name that is not an input column (e.g. a star column of a join).
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            if (iequals_ascii(outputs[k].name, unquote(text))) return KeySource{k, std::nullopt};
        }
        return Error{e.error()};
    }
    return KeySource{std::nullopt, std::move(*e)};
}

Result<Value> key_value(Engine& engine, KeySource& key, std::vector<OutputColumn>& outputs,
                        RowRef row) {
    if (key.output) return outputs[*key.output].value.eval_value(engine, row);
    return key.expression->eval_value(engine, row);
}

// The expression a key source evaluates.
const RowExpression& source_expression(const KeySource& source,
                                       const std::vector<OutputColumn>& outputs) {
    return source.output ? outputs[*source.output].value : *source.expression;
}

struct Keys {
    std::vector<KeySource> sources;
    std::vector<SortKey> spec;
};

Result<Keys> compile_order(Engine& engine, const std::vector<OrderItem>& order,
                           const std::vector<OutputColumn>& outputs, const Relation& rel) {
    Keys keys;
    for (const auto& item : order) {
        auto source = resolve_key(engine, item.expression, outputs, rel, true);
        if (!source) return Error{source.error()};
        keys.spec.push_back({item.descending, item.nulls_first.value_or(item.descending),
                             source_expression(*source, outputs).array_element()});
        keys.sources.push_back(std::move(*source));
    }
    return keys;
}

Result<std::vector<Value>> row_keys(Engine& engine, std::vector<KeySource>& sources,
                                    std::vector<OutputColumn>& outputs, RowRef row) {
    std::vector<Value> values;
    values.reserve(sources.size());
    for (auto& source : sources) {
        auto v = key_value(engine, source, outputs, row);
        if (!v) return Error{v.error()};
        values.push_back(std::move(*v));
    }
    return values;
}

// How DISTINCT keys a projected cell: an array by its elements' values ({1.0} and {1} for
// NUMERIC are one), a jsonb by its value ({"b": 1} and {"b": 1.0} are one), else by its text.
struct CellKeying {
    std::optional<ValueType> array_element;
    bool jsonb = false;
};

std::vector<CellKeying> cell_keyings(const std::vector<OutputColumn>& outputs, RowRef row) {
    std::vector<CellKeying> keyings;
    for (const OutputColumn& output : outputs) {
        keyings.push_back({output.value.array_element(), output.value.yields_jsonb(row)});
    }
    return keyings;
}

// The DISTINCT key of a projected row.
std::string row_key_text(const ResultRow& cells, std::span<const CellKeying> keyings) {
    std::string key;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const CellKeying keying = k < keyings.size() ? keyings[k] : CellKeying{};
        if (is_null_cell(cells[k])) {
            key += cells[k];
        } else if (keying.array_element) {
            key += expr::array_equality_text(cells[k], *keying.array_element);
        } else {
            key += keying.jsonb ? fn::jsonb_key_text(cells[k]) : cells[k];
        }
        key += '\0';
    }
    return key;
}

// How many leading rows of the ordered result OFFSET and LIMIT can reach, when fewer than all.
std::optional<std::size_t> rows_reached(const SelectStatement& stmt, std::size_t n) {
    if (stmt.limit == kNoLimit || stmt.offset >= n || stmt.limit >= n - stmt.offset) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(stmt.offset + stmt.limit);
}

// How many rows passing WHERE the result can use: under a LIMIT that each kept row fills one by
// one (nothing grouped, ordered, deduplicated or windowed first), OFFSET + LIMIT; else all.
std::size_t rows_needed(const WindowedStatement& windowed) {
    const SelectStatement& s = windowed.stmt;
    if (s.limit == kNoLimit || !windowed.calls.empty() || !s.order_by.empty() || s.distinct ||
        !s.distinct_on.empty() || is_grouped_query(s)) {
        return SIZE_MAX;
    }
    return rows_through_limit(s.offset, s.limit);
}

// The relation column each sort key reads, when every key is a plain column.
std::optional<std::vector<std::size_t>> key_columns(const Keys& keys,
                                                    const std::vector<OutputColumn>& outputs) {
    std::vector<std::size_t> columns;
    for (const KeySource& source : keys.sources) {
        const std::optional<std::size_t> column =
            source.output ? outputs[*source.output].value.column() : source.expression->column();
        if (!column) return std::nullopt;
        columns.push_back(*column);
    }
    return columns;
}

// The positions' indexes in ORDER BY order; under a LIMIT that reaches fewer than all rows,
// only the first rows of that order.
Result<std::vector<std::size_t>> sorted_order(Engine& engine, const SelectStatement& stmt,
                                              Keys& keys, std::vector<OutputColumn>& outputs,
                                              const Relation& rel,
                                              const std::vector<std::size_t>& positions) {
    const std::optional<std::size_t> reached = rows_reached(stmt, positions.size());
    // Keys that are columns of integer payloads sort as words, without a value per key.
    if (const auto columns = key_columns(keys, outputs);
        columns && columns->size() <= kMaxWordKeys) {
        auto order = word_key_order(engine.statement().budget, rel.rows, positions, *columns,
                                    keys.spec, reached);
        if (!order) return Error{order.error()};
        if (*order) return std::move(**order);
    }
    std::optional<TopRows> top;
    std::vector<std::vector<Value>> key_values;
    BudgetCharge charge(engine.statement().budget);
    if (reached) {
        top.emplace(*reached, keys.spec);
    } else {
        key_values.reserve(positions.size());
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        auto v = row_keys(engine, keys.sources, outputs, rel.rows[positions[i]]);
        if (!v) return Error{v.error()};
        if (top) {
            top->offer(i, std::move(*v));
        } else {
            if (auto held = charge.add(values_bytes(*v)); !held) return Error{held.error()};
            key_values.push_back(std::move(*v));
        }
    }
    if (top) return top->take_sorted();
    std::vector<std::size_t> order(positions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (auto sorted = sort_rows(order, key_values, keys.spec, engine.statement().budget); !sorted) {
        return Error{sorted.error()};
    }
    return order;
}

// Whether the rows a sorted window keeps are better projected in the order they are stored:
// plain columns, which no row can fail on, of most of the rows. Read in sort order instead,
// nearly every row would be a cache miss; read in stored order, only its place is random.
bool projects_in_stored_order(const ProjectedCells& read, std::size_t kept, std::size_t all) {
    constexpr std::size_t kFewRows = 4096;
    return read.columns_only && kept >= kFewRows && kept * 2 >= all;
}

// The rows at order[w.begin, w.end), each projected as its stored row comes, put in its place.
Result<std::vector<ResultRow>> project_in_stored_order(Engine& engine,
                                                       std::vector<OutputColumn>& outputs,
                                                       const Relation& rel,
                                                       const std::vector<std::size_t>& positions,
                                                       const std::vector<std::size_t>& order,
                                                       RowWindow w, ProjectedCells& read) {
    constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);
    std::vector<std::size_t> place(positions.size(), kNotKept);
    for (std::size_t k = w.begin; k < w.end; ++k) place[order[k]] = k - w.begin;
    std::vector<ResultRow> rows(w.end - w.begin);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (place[i] == kNotKept) continue;
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        auto cells = project_row(engine, outputs, rel.rows[positions[i]], read);
        if (!cells) return Error{cells.error()};
        rows[place[i]] = std::move(*cells);
    }
    return rows;
}

// Rows without DISTINCT: keys first, sort, window, then project only the rows kept.
Result<std::vector<ResultRow>> ordered_rows(Engine& engine, const SelectStatement& stmt, Keys& keys,
                                            std::vector<OutputColumn>& outputs, const Relation& rel,
                                            const std::vector<std::size_t>& positions) {
    // Without ORDER BY the rows go out as they are kept, with no order array to read them by.
    const bool sorted = !keys.sources.empty();
    std::vector<std::size_t> order;
    if (sorted) {
        auto by_keys = sorted_order(engine, stmt, keys, outputs, rel, positions);
        if (!by_keys) return Error{by_keys.error()};
        order = std::move(*by_keys);
    }
    const std::size_t ordered = sorted ? order.size() : positions.size();
    const RowWindow w = row_window(ordered, stmt.offset, stmt.limit);
    ProjectedCells read = projected_cells(outputs);
    if (sorted && projects_in_stored_order(read, w.end - w.begin, ordered)) {
        return project_in_stored_order(engine, outputs, rel, positions, order, w, read);
    }
    std::vector<ResultRow> rows;
    rows.reserve(w.end - w.begin);
    for (std::size_t i = w.begin; i < w.end; ++i) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        const std::size_t at = positions[sorted ? order[i] : i];
        auto cells = project_row(engine, outputs, rel.rows[at], read);
        if (!cells) return Error{cells.error()};
        rows.push_back(std::move(*cells));
    }
    return rows;
}

// The canonical text of a DISTINCT ON or ORDER BY key: an ordinal or an output name stands for
// its select item's expression; case and blanks outside literals do not count.
std::string key_identity(std::string_view key, const std::vector<SelectItem>& items) {
    const std::string_view trimmed = trim(key);
    std::size_t ordinal = 0;
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), ordinal);
    std::string_view expression = trimmed;
    if (error == std::errc() && end == trimmed.data() + trimmed.size() && ordinal >= 1 &&
        ordinal <= items.size()) {
        expression = items[ordinal - 1].expression;
    } else {
        for (const SelectItem& item : items) {
            if (!item.alias.empty() && iequals_ascii(item.alias, trimmed)) {
                expression = item.expression;
                break;
            }
        }
    }
    std::string identity;
    for (const char c : recognition_copy(expression)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') identity.push_back(c);
    }
    return identity;
}

// PostgreSQL keeps the first row of each DISTINCT ON group by the ORDER BY, so the ORDER BY must
// begin with the DISTINCT ON keys (in any order) before any other key.
Status check_distinct_on_order(const SelectStatement& stmt) {
    std::set<std::string> on;
    for (const std::string_view piece : split_top_level_commas(stmt.distinct_on)) {
        on.insert(key_identity(piece, stmt.items));
    }
    std::set<std::string> covered;
    for (const OrderItem& item : stmt.order_by) {
        const std::string identity = key_identity(item.expression, stmt.items);
        if (on.contains(identity)) {
            covered.insert(identity);
        } else if (covered.size() < on.size()) {
            return Error{"SELECT DISTINCT ON expressions must match initial ORDER BY expressions"};
        }
    }
    return ok_status();
}

// Rows with DISTINCT or DISTINCT ON: every row projected, duplicates removed (the first of
// each kept; for DISTINCT ON after ordering), then ordered and cut.
Result<std::vector<ResultRow>> distinct_rows(Engine& engine, const SelectStatement& stmt,
                                             Keys& keys, std::vector<OutputColumn>& outputs,
                                             const Relation& rel,
                                             const std::vector<std::size_t>& positions) {
    std::vector<KeySource> on_sources;
    std::vector<std::optional<ValueType>> on_elements;
    if (!stmt.distinct_on.empty()) {
        if (Status matched = check_distinct_on_order(stmt); !matched) {
            return Error{matched.error()};
        }
        for (const auto piece : split_top_level_commas(stmt.distinct_on)) {
            auto source = resolve_key(engine, piece, outputs, rel, true);
            if (!source) return Error{source.error()};
            on_elements.push_back(source_expression(*source, outputs).array_element());
            on_sources.push_back(std::move(*source));
        }
    }
    std::vector<ResultRow> all;
    std::vector<std::vector<Value>> key_values;
    std::vector<std::string> dedupe;
    BudgetCharge charge(engine.statement().budget);
    ProjectedCells read = projected_cells(outputs);
    std::vector<CellKeying> keyings;
    for (const std::size_t p : positions) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        const RowRef row = rel.rows[p];
        auto cells = project_row(engine, outputs, row, read);
        if (!cells) return Error{cells.error()};
        auto kv = row_keys(engine, keys.sources, outputs, row);
        if (!kv) return Error{kv.error()};
        if (on_sources.empty()) {
            if (keyings.empty()) keyings = cell_keyings(outputs, row);
            dedupe.push_back(row_key_text(*cells, keyings));
        } else {
            auto on = row_keys(engine, on_sources, outputs, row);
            if (!on) return Error{on.error()};
            for (std::size_t k = 0; k < on->size(); ++k) {
                (*on)[k] = array_group_key(std::move((*on)[k]), on_elements[k]);
            }
            dedupe.push_back(values_key_text(*on));
        }
        const std::size_t bytes =
            cells_bytes(*cells) + values_bytes(*kv) + sizeof(std::string) + dedupe.back().size();
        if (auto held = charge.add(bytes); !held) return Error{held.error()};
        all.push_back(std::move(*cells));
        key_values.push_back(std::move(*kv));
    }
    std::vector<std::size_t> order(all.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    StatementBudget& budget = engine.statement().budget;
    if (!on_sources.empty()) {
        if (auto sorted = sort_rows(order, key_values, keys.spec, budget); !sorted) {
            return Error{sorted.error()};
        }
    }
    std::unordered_set<std::string> seen;
    std::vector<std::size_t> kept;
    for (const std::size_t i : order) {
        if (seen.insert(dedupe[i]).second) kept.push_back(i);
    }
    if (on_sources.empty()) {
        if (auto sorted = sort_rows(kept, key_values, keys.spec, budget); !sorted) {
            return Error{sorted.error()};
        }
    }
    const RowWindow w = row_window(kept.size(), stmt.offset, stmt.limit);
    std::vector<ResultRow> rows;
    for (std::size_t i = w.begin; i < w.end; ++i) rows.push_back(std::move(all[kept[i]]));
    return rows;
}

QueryResult finish_projected(Engine& engine, const SelectStatement& stmt,
                             std::vector<OutputColumn> outputs, const std::vector<OrderItem>& order,
                             const Relation& rel, const std::vector<std::size_t>& positions) {
    auto keys = compile_order(engine, order, outputs, rel);
    if (!keys) return QueryResult::error(keys.error());
    auto rows = stmt.distinct ? distinct_rows(engine, stmt, *keys, outputs, rel, positions)
                              : ordered_rows(engine, stmt, *keys, outputs, rel, positions);
    if (!rows) return QueryResult::error(rows.error());
    auto columns = result_columns(engine, outputs, rel, *rows);
    return QueryResult::rowset(std::move(columns), std::move(*rows));
}

QueryResult finish(Engine& engine, const SelectStatement& stmt,
                   const std::vector<SelectItem>& items, const std::vector<OrderItem>& order,
                   const Relation& rel, const std::vector<std::size_t>& positions) {
    auto outputs = build_projection(engine, items, rel);
    if (!outputs) return QueryResult::error(outputs.error());
    return finish_projected(engine, stmt, std::move(*outputs), order, rel, positions);
}

// Gives the positions of the rows that pass the compiled WHERE, the first `enough` of them.
using KeepRows = std::function<Result<std::vector<std::size_t>>(RowCondition&, std::size_t)>;

// A statement that neither groups nor computes windows: its select list and WHERE are compiled
// before any row is read, so that a name or function that does not exist is refused whatever
// the rows (as PostgreSQL refuses it when it plans), and `keep` then reads only as many rows as
// the result can use.
QueryResult plain_select(Engine& engine, const SelectStatement& s, const Relation& rel,
                         const KeepRows& keep, std::size_t enough) {
    if (!s.having.empty()) return QueryResult::error("HAVING needs GROUP BY or an aggregate");
    auto outputs = build_projection(engine, s.items, rel);
    if (!outputs) return QueryResult::error(outputs.error());
    auto where = RowCondition::compile(engine, s.where, rel);
    if (!where) return QueryResult::error(where.error());
    auto kept = keep(*where, enough);
    if (!kept) return QueryResult::error(kept.error());
    return finish_projected(engine, s, std::move(*outputs), s.order_by, rel, *kept);
}

bool is_plain(const WindowedStatement& windowed) {
    return windowed.calls.empty() && !is_grouped_query(windowed.stmt);
}

// Whether `positions` is 0, 1, 2 ... (every row of its relation, in order).
bool is_every_row(const std::vector<std::size_t>& positions) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] != i) return false;
    }
    return true;
}

// Window calls are computed over the rows that reach projection (after grouping and HAVING),
// then read as placeholder columns by the visible items.
QueryResult finish_windowed(Engine& engine, WindowedStatement& windowed,
                            const std::vector<SelectItem>& items,
                            const std::vector<OrderItem>& order, const Relation& rel,
                            const std::vector<std::size_t>& positions) {
    const std::vector<SelectItem> visible(items.begin(),
                                          items.begin() + static_cast<long>(windowed.visible));
    if (windowed.calls.empty())
        return finish(engine, windowed.stmt, visible, order, rel, positions);
    restore_call_texts(windowed.calls, std::span(items).subspan(windowed.visible));
    auto with_windows = compute_windows(engine, windowed.calls, rel, positions);
    if (!with_windows) return QueryResult::error(with_windows.error());
    // The windowed relation holds the kept rows in order, so its rows are kept 0, 1, 2 ...;
    // when every row was kept, `positions` already lists them so.
    if (is_every_row(positions)) {
        return finish(engine, windowed.stmt, visible, order, *with_windows, positions);
    }
    std::vector<std::size_t> all(positions.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    return finish(engine, windowed.stmt, visible, order, *with_windows, all);
}

// A grouped statement without window calls over a pending join: each joined row goes to its
// group as the join makes it. Nothing when the groups cannot be fed so (the caller then joins
// fully and runs the whole pipeline).
std::optional<QueryResult> grouped_over_join(Engine& engine, const SelectStatement& stmt,
                                             JoinedRelation& joined) {
    if (json_sort_key_refusal(stmt, joined.relation())) return std::nullopt;
    auto windowed = rewrite_window_calls(stmt);
    if (!windowed || !windowed->calls.empty() || !is_grouped_query(windowed->stmt)) {
        return std::nullopt;
    }
    auto grouped = group_joined_rows(engine, windowed->stmt, joined);
    if (!grouped) return std::nullopt;
    auto groups = filter_rows(engine, grouped->rel, grouped->having);
    if (!groups) return QueryResult::error(groups.error());
    return finish_windowed(engine, *windowed, grouped->items, grouped->order_by, grouped->rel,
                           *groups);
}

}  // namespace

std::size_t rows_needed(const SelectStatement& stmt) {
    auto windowed = rewrite_window_calls(stmt);
    return windowed ? rows_needed(*windowed) : kEveryRow;
}

QueryResult run_select_pipeline(Engine& engine, const SelectStatement& stmt,
                                JoinedRelation& joined) {
    if (!joined.pending()) return run_select_pipeline(engine, stmt, joined.relation());
    if (auto answered = grouped_over_join(engine, stmt, joined)) return std::move(*answered);
    if (auto refused = json_sort_key_refusal(stmt, joined.relation())) {
        return QueryResult::error(std::move(*refused), "42883");
    }
    auto windowed = rewrite_window_calls(stmt);
    if (!windowed) return QueryResult::error(windowed.error());
    if (is_plain(*windowed)) {
        const KeepRows keep = [&](RowCondition& where, std::size_t enough) {
            return joined.kept_rows(engine, where, enough);
        };
        return plain_select(engine, windowed->stmt, joined.relation(), keep,
                            rows_needed(*windowed));
    }
    if (auto s = joined.materialise(engine); !s) return QueryResult::error(s.error());
    return run_select_pipeline(engine, stmt, joined.relation());
}

QueryResult run_select_pipeline(Engine& engine, const SelectStatement& stmt, const Relation& rel) {
    if (auto refused = json_sort_key_refusal(stmt, rel)) {
        return QueryResult::error(std::move(*refused), "42883");
    }
    auto windowed = rewrite_window_calls(stmt);
    if (!windowed) return QueryResult::error(windowed.error());
    const SelectStatement& s = windowed->stmt;
    if (is_plain(*windowed)) {
        const KeepRows keep = [&](RowCondition& where, std::size_t enough) {
            return filter_rows(engine, rel, where, enough);
        };
        return plain_select(engine, s, rel, keep, rows_needed(*windowed));
    }
    auto kept = filter_rows(engine, rel, s.where, rows_needed(*windowed));
    if (!kept) return QueryResult::error(kept.error());
    if (!is_grouped_query(s)) {
        if (!s.having.empty()) {
            return QueryResult::error("HAVING needs GROUP BY or an aggregate");
        }
        return finish_windowed(engine, *windowed, s.items, s.order_by, rel, *kept);
    }
    auto grouped = group_rows(engine, s, rel, *kept);
    if (!grouped) return QueryResult::error(grouped.error());
    auto groups = filter_rows(engine, grouped->rel, grouped->having);
    if (!groups) return QueryResult::error(groups.error());
    return finish_windowed(engine, *windowed, grouped->items, grouped->order_by, grouped->rel,
                           *groups);
}

}  // namespace kivdb
