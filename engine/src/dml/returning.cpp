// RETURNING lists: the SELECT list's projection over the written rows.
#include "dml/returning.h"

#include "dml/joined_write.h"
#include "dml/read_view.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "state/engine.h"

namespace kivdb {

// Projects the rows a write statement stored or removed through a SELECT-style list. A compile
// step runs before the write: it parses and checks the list, keeps the relation, takes a read view
// when the list holds a sub-select, and builds the output columns. After the write, answer
// evaluates those columns once per row and attaches the statement's tag and count. The
// compile_returning overloads turn an absent list into an empty optional, so no projection is
// built for it.
Result<ReturningList> ReturningList::compile(Engine& engine, Relation rel, std::string_view list) {
    Result<std::vector<SelectItem>> items = parse_select_list(list);
    if (!items) return Error{items.error()};
    if (std::optional<QueryResult> refused = reference_error(rel, list)) {
        return Error{refused->message};
    }
    ReturningList out;
    // The relation goes to the heap before build_projection sees it: moving the ReturningList then
    // moves only the pointer, and what the outputs refer to keeps its address.
    out.rel_ = std::make_unique<Relation>(std::move(rel));
    // Made now, before the statement writes: a sub-select run once here and one run per row
    // later both read it.
    if (has_subquery(list)) out.before_ = make_read_view(engine, ViewOf::OwnChanges);
    Engine& reader = out.before_ ? *out.before_ : engine;
    Result<std::vector<OutputColumn>> outputs = build_projection(reader, *items, *out.rel_);
    if (!outputs) return Error{outputs.error()};
    out.outputs_ = std::move(*outputs);
    return out;
}

QueryResult ReturningList::answer(Engine& engine, const std::vector<RowValues>& rows,
                                  std::string tag, std::uint64_t affected) {
    Engine& reader = before_ ? *before_ : engine;
    ProjectedCells cells = projected_cells(outputs_);
    std::vector<ResultRow> out;
    out.reserve(rows.size());
    for (const RowValues& row : rows) {
        // The budget is ticked once per row, so a long list over many rows can still be stopped;
        // the rows projected so far are then dropped.
        if (Status within = engine.statement().budget.tick(); !within) {
            return QueryResult::error(within.error());
        }
        Result<ResultRow> projected = project_row(reader, outputs_, RowRef(row), cells);
        if (!projected) return QueryResult::error(projected.error());
        out.push_back(std::move(*projected));
    }
    // result_columns is given the finished rows as well, so it runs after the loop and before
    // `out` is moved away.
    std::vector<ResultColumn> columns = result_columns(reader, outputs_, *rel_, out);
    return returning_rowset(std::move(columns), std::move(out), std::move(tag), affected);
}

Result<std::optional<ReturningList>> compile_returning(Engine& engine, const Relation& rel,
                                                       std::optional<std::string_view> list) {
    if (!list) return std::optional<ReturningList>();
    Result<ReturningList> compiled = ReturningList::compile(engine, rel, *list);
    if (!compiled) return Error{compiled.error()};
    return std::optional<ReturningList>(std::move(*compiled));
}

Result<std::optional<ReturningList>> compile_returning(Engine& engine, std::size_t table,
                                                       std::optional<std::string_view> list) {
    if (!list) return std::optional<ReturningList>();
    const TableStore& store = engine.store();
    const Relation rel = relation_of_table(store, table, store.tables[table].name);
    return compile_returning(engine, rel, list);
}

QueryResult returning_rowset(std::vector<ResultColumn> columns, std::vector<ResultRow> rows,
                             std::string tag, std::uint64_t affected) {
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(rows));
    result.message = std::move(tag);
    result.affected = affected;
    return result;
}

}  // namespace kivdb
