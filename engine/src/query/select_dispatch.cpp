// SELECT dispatch: cut the statement, build the relation its FROM names, run the pipeline.
#include "query/select_dispatch.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "catalog_views/catalog_relations.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "expr/select_without_from.h"
#include "query/aggregates.h"
#include "query/expression_typing.h"
#include "query/grouping.h"
#include "query/join_exec.h"
#include "query/join_parse.h"
#include "query/one_time_filter.h"
#include "query/point_index.h"
#include "query/result_typing.h"
#include "query/row_cap.h"
#include "query/row_window_values.h"
#include "query/select_parse.h"
#include "query/select_pipeline.h"
#include "query/set_returning_items.h"
#include "query/set_returning_sources.h"
#include "query/subqueries.h"
#include "query/subquery_typing.h"
#include "query/unknown_names.h"
#include "query/unknown_qualifiers.h"
#include "schema/partitions.h"
#include "schema/sequence_catalog.h"
#include "state/engine.h"
#include "state/session_control_of.h"

namespace kivdb {

namespace {

// A single table's relation holding only the keyed row when the WHERE is an equality on a key
// column (the pipeline still checks the condition); nothing when no key answers the WHERE.
std::optional<Relation> keyed_relation(Engine& engine, const JoinSource& source,
                                       std::string_view where) {
    const TableStore& store = engine.store();
    const auto table = find_table_named(store, source.table);
    if (!table || where.empty() || has_subquery(where) ||
        !partition_tables(engine, *table).empty()) {
        return std::nullopt;
    }
    auto predicates = compile_where_clause(where, store.tables[*table]);
    if (!predicates) return std::nullopt;
    const KeyProbe probe = probe_where(engine, *table, *predicates);
    if (probe.outcome == KeyLookup::Declined) return std::nullopt;
    Relation rel = relation_of_table(store, *table, source.alias);
    if (probe.outcome == KeyLookup::Found) rel.rows.emplace_back(store.rows[*table][probe.row]);
    return rel;
}

// How many rows of its one source the statement can use: none under a WHERE that never
// holds, the first OFFSET + LIMIT when nothing filters or gathers them first, else all.
std::size_t source_row_cap(Engine& engine, const SelectStatement& stmt) {
    if (trim(stmt.where).empty()) return rows_needed(stmt);
    return never_true_once(engine, stmt.where) ? 0 : kEveryRow;
}

// The relation of a FROM list of one source. A grouped statement over a stored table takes
// its rows into the groups straight from the store, without listing them first.
Result<JoinedRelation> single_source(Engine& engine, const JoinSource& source,
                                     const SelectStatement& stmt) {
    // A sampled table's rows are drawn from the whole table, never from a key's row alone.
    if (source.subquery.empty() && !source.sample) {
        if (auto keyed = keyed_relation(engine, source, stmt.where)) {
            return JoinedRelation(std::move(*keyed));
        }
        if (is_grouped_query(stmt)) {
            if (auto pending = pending_table_source(engine, source)) return std::move(*pending);
        }
    }
    auto rel = load_source(engine, source, source_row_cap(engine, stmt));
    if (!rel) return Error{rel.error()};
    return JoinedRelation(std::move(*rel));
}

bool reads_only_unmodelled_catalogs(Engine& engine, const FromList& from) {
    const auto unmodelled = [&](const JoinSource& source) {
        return source.subquery.empty() && !source.call_arguments &&
               is_unmodelled_catalog_relation(engine, source.schema, source.table);
    };
    if (!unmodelled(from.first)) return false;
    for (const JoinItem& item : from.joins) {
        if (!unmodelled(item.source)) return false;
    }
    return true;
}

// Gives each item of a SELECT without FROM the type its expression has, and an unaliased one
// the name PostgreSQL gives it ("current_user", "now", "varchar").
QueryResult typed_items(Engine& engine, QueryResult result, const std::vector<SelectItem>& items) {
    if (!result.ok || result.columns.size() != items.size()) return result;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].alias.empty()) result.columns[k].name = default_item_name(items[k].expression);
        if (auto sub = scalar_subquery_column(engine, items[k].expression)) {
            sub->name = std::move(result.columns[k].name);
            result.columns[k] = std::move(*sub);
            continue;
        }
        const auto type = expression_type(items[k].expression, nullptr);
        if (const std::int32_t oid = expression_wire_oid(items[k].expression, nullptr)) {
            result.columns[k] =
                declared_column(std::move(result.columns[k].name), type.value_or(ValueType::Text));
            result.columns[k].oid = oid;
        } else if (type && cells_fit_type(*type, result.rows, k, true)) {
            result.columns[k] = declared_column(std::move(result.columns[k].name), *type);
        }
        result.columns[k].unknown = is_unknown_literal(items[k].expression);
    }
    return result;
}

// A sequence named in FROM reads as its one row (SELECT last_value FROM seq), as PostgreSQL
// shows a sequence's state; a table of the same name comes first.
void read_sequence_as_row(const Engine& engine, JoinSource& source) {
    if (!source.subquery.empty() || source.call_arguments || !source.schema.empty()) return;
    if (find_table_named(engine.store(), source.table)) return;
    const SequenceDef* sequence = find_sequence(engine.sequences, to_lower_ascii(source.table));
    if (sequence == nullptr) return;
    source.subquery = "SELECT CAST(" + std::to_string(sequence->last_value) +
                      " AS BIGINT) AS last_value, CAST(0 AS BIGINT) AS log_cnt, " +
                      (sequence->is_called ? "true" : "false") + " AS is_called";
    source.table.clear();
}

// Where a SELECT without FROM takes a one-row source: before its WHERE, or, when it
// aggregates or counts its rows (LIMIT, OFFSET, FETCH), before the first clause after its
// select list (or at its end); nullopt when it needs none.
constexpr std::string_view kCountClauses[] = {"LIMIT", "OFFSET", "FETCH"};

std::optional<std::size_t> one_row_source_at(std::string_view text, const SelectStatement& stmt) {
    if (const auto where = find_keyword_outside_quotes(text, " WHERE ")) return where;
    const bool aggregates =
        !stmt.group_by.empty() || contains_row_aggregate(stmt.having) ||
        std::any_of(stmt.items.begin(), stmt.items.end(),
                    [](const SelectItem& item) { return contains_row_aggregate(item.expression); });
    const bool counted = std::any_of(
        std::begin(kCountClauses), std::end(kCountClauses),
        [&](std::string_view clause) { return !find_top_level_keyword(text, clause).empty(); });
    if (!aggregates && !counted) return std::nullopt;
    std::size_t at = strip_trailing_semicolons(trim_end(text)).size();
    for (const std::string_view clause :
         {"GROUP BY", "HAVING", "WINDOW", "ORDER BY", "LIMIT", "OFFSET", "FETCH"}) {
        for (const std::size_t found : find_top_level_keyword(text, clause)) {
            at = std::min(at, found);
        }
    }
    return at;
}

}  // namespace

QueryResult run_select_statement(Engine& engine, std::string_view text) {
    auto stmt = parse_select(text);
    if (!stmt) return QueryResult::error(stmt.error());
    if (Status window = resolve_row_window(engine, *stmt); !window) {
        return QueryResult::error(window.error());
    }
    if (!stmt->row_lock.empty() && statement_read_only(engine)) {
        return QueryResult::error(
            "cannot execute SELECT FOR " + stmt->row_lock + " in a read-only transaction", "25006");
    }
    if (auto refused = misplaced_set_call(*stmt)) return std::move(*refused);
    move_set_returning_items(*stmt);
    if (stmt->from.empty()) {
        // SELECT ... WHERE without FROM reads one row, kept when the condition holds; an
        // aggregate without FROM aggregates that one row.
        if (const auto at = one_row_source_at(text, *stmt)) {
            std::string with_row(text);
            with_row.insert(*at, " FROM (SELECT 1) AS kiv_one_row ");
            return run_select_statement(engine, with_row);
        }
        // Subqueries run first, so that an item compares or computes with their values.
        auto inlined = has_subquery(text) ? inline_subqueries(engine, text)
                                          : Result<std::string>(std::string(text));
        if (!inlined) return QueryResult::error(inlined.error());
        return typed_items(engine, eval_select_without_from(engine, *inlined), stmt->items);
    }
    if (iequals_ascii(stmt->from, "DUAL")) {
        std::string without(text);
        const auto at = ifind_ascii(without, " FROM DUAL");
        if (at != std::string::npos) without.erase(at, 10);
        return typed_items(engine, eval_select_without_from(engine, without), stmt->items);
    }
    auto from = parse_from_list(stmt->from);
    if (!from) return QueryResult::error(from.error());
    read_sequence_as_row(engine, from->first);
    if (auto refused = refused_qualifier(engine, *stmt)) return std::move(*refused);
    if (reads_only_unmodelled_catalogs(engine, *from)) return unmodelled_catalog_answer();
    if (auto refused = refused_names(engine, text, *stmt, *from)) return std::move(*refused);
    auto joined = from->joins.empty() ? single_source(engine, from->first, *stmt)
                                      : join_sources(engine, *from, stmt->where);
    if (!joined) return QueryResult::error(joined.error());
    if (const auto& where_left = joined->where_left()) stmt->where = *where_left;
    if (const auto spread = take_set_returning_items(*stmt)) {
        if (auto s = joined->materialise(engine); !s) return QueryResult::error(s.error());
        return expand_set_returning_rows(
            engine, run_select_pipeline(engine, *stmt, joined->relation()), *spread);
    }
    return run_select_pipeline(engine, *stmt, *joined);
}

}  // namespace kivdb
