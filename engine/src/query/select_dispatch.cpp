// SELECT dispatch: cut the statement, build the relation its FROM names, run the pipeline.
#include "query/select_dispatch.h"

#include <algorithm>
#include <array>

#include "catalog_views/catalog_relations.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/select_without_from.h"
#include "query/expression_typing.h"
#include "query/join_exec.h"
#include "query/join_parse.h"
#include "query/point_index.h"
#include "query/result_typing.h"
#include "query/select_parse.h"
#include "query/select_pipeline.h"
#include "query/set_returning_items.h"
#include "query/subqueries.h"
#include "schema/partitions.h"
#include "schema/sequence_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A single table's relation: only the keyed row when the WHERE is an equality on a key column
// (the pipeline still checks the condition), else every live row.
Result<Relation> single_table_relation(Engine& engine, const JoinSource& source,
                                       std::string_view where) {
    const TableStore& store = engine.store();
    const auto table = find_table_named(store, source.table);
    if (!table || where.empty() || has_subquery(where) ||
        !partition_tables(engine, *table).empty()) {
        return load_source(engine, source);
    }
    auto predicates = compile_where_clause(where, store.tables[*table]);
    if (!predicates) return load_source(engine, source);
    const KeyProbe probe = probe_where(engine, *table, *predicates);
    if (probe.outcome == KeyLookup::Declined) return load_source(engine, source);
    Relation rel = relation_of_table(store, *table, source.alias, false);
    if (probe.outcome == KeyLookup::Found) rel.rows.emplace_back(store.rows[*table][probe.row]);
    return rel;
}

bool reads_only_unmodelled_catalogs(const Engine& engine, const FromList& from) {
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
QueryResult typed_items(QueryResult result, const std::vector<SelectItem>& items) {
    if (!result.ok || result.columns.size() != items.size()) return result;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].alias.empty()) result.columns[k].name = default_item_name(items[k].expression);
        const auto type = expression_type(items[k].expression, nullptr);
        if (type && cells_fit_type(*type, result.rows, k, false)) {
            result.columns[k] = declared_column(std::move(result.columns[k].name), *type);
        }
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

// The set-returning functions a lone select item may call: the item reads as the function in
// FROM, one row per value.
constexpr std::array<std::string_view, 5> kItemSetFunctions = {
    "generate_series", "jsonb_object_keys", "json_object_keys", "jsonb_array_elements",
    "jsonb_array_elements_text"};

// SELECT generate_series(a, b[, step]) [AS n] (or another function of kItemSetFunctions) with
// nothing else in the list: one row per value, as the function read as a FROM item gives them,
// in a column named by the alias (the function's name without one). The statement is turned
// into that read.
void read_series_item(SelectStatement& stmt) {
    if (!stmt.from.empty() || stmt.items.size() != 1) return;
    const SelectItem& item = stmt.items.front();
    const std::size_t open = item.expression.find('(');
    if (open == std::string::npos) return;
    const std::string name = to_lower_ascii(trim(std::string_view(item.expression).substr(0, open)));
    if (std::find(kItemSetFunctions.begin(), kItemSetFunctions.end(), name) ==
        kItemSetFunctions.end()) {
        return;
    }
    const auto close = find_matching_paren_from(item.expression, open);
    if (!close || *close + 1 != item.expression.size()) return;
    const std::string column = item.alias.empty() ? name : item.alias;
    stmt.from = item.expression + " AS " + column;
    stmt.items = {SelectItem{column, ""}};
}

}  // namespace

QueryResult run_select_statement(Engine& engine, std::string_view text) {
    auto stmt = parse_select(text);
    if (!stmt) return QueryResult::error(stmt.error());
    engine.activity->queries.count_select();
    read_series_item(*stmt);
    if (stmt->from.empty()) {
        // SELECT ... WHERE without FROM reads one row, kept when the condition holds.
        if (const auto where = find_keyword_outside_quotes(text, " WHERE ")) {
            std::string with_row(text);
            with_row.insert(*where, " FROM (SELECT 1) AS kiv_one_row");
            return run_select_statement(engine, with_row);
        }
        // Subqueries run first, so that an item compares or computes with their values.
        auto inlined = has_subquery(text) ? inline_subqueries(engine, text)
                                          : Result<std::string>(std::string(text));
        if (!inlined) return QueryResult::error(inlined.error());
        return typed_items(eval_select_without_from(engine, *inlined), stmt->items);
    }
    if (iequals_ascii(stmt->from, "DUAL")) {
        std::string without(text);
        const auto at = ifind_ascii(without, " FROM DUAL");
        if (at != std::string::npos) without.erase(at, 10);
        return typed_items(eval_select_without_from(engine, without), stmt->items);
    }
    auto from = parse_from_list(stmt->from);
    if (!from) return QueryResult::error(from.error());
    read_sequence_as_row(engine, from->first);
    if (reads_only_unmodelled_catalogs(engine, *from)) return unmodelled_catalog_answer();
    auto rel = from->joins.empty() && from->first.subquery.empty()
                   ? single_table_relation(engine, from->first, stmt->where)
                   : join_from_list(engine, *from, stmt->where);
    if (!rel) return QueryResult::error(rel.error());
    if (const auto expansions = take_set_returning_items(*stmt)) {
        return expand_set_returning_rows(run_select_pipeline(engine, *stmt, *rel), *expansions);
    }
    return run_select_pipeline(engine, *stmt, *rel);
}

}  // namespace kivdb
