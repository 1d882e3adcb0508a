// Choosing the rows of UPDATE and DELETE.
#include "dml/row_selection.h"

#include "core/text_util.h"
#include "dml/insert_statement.h"
#include "dml/value_input.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

// Works out which rows an UPDATE or DELETE touches, before either changes anything. cut_condition
// splits the statement text into views of its condition and RETURNING list, and
// select_statement_rows runs select_rows once for each table, stopping at the first error. The
// slots returned are positions in each table's row list.
Result<std::vector<std::size_t>> select_rows(Engine& engine, std::size_t table,
                                             const RowFilter& filter) {
    std::vector<std::size_t> rows;
    if (const std::optional<RowFilter::Equality>& eq = filter.equality()) {
        const TableDef& def = engine.store().tables[table];
        // The shortcut needs the equality column to be a key by itself. A literal that doesn't
        // convert to the column's type, or that converts to NULL, falls through to the scan, where
        // the filter decides.
        if (table_keys(engine, table).covers({eq->column})) {
            Result<Value> key = cell_for_column(def.columns[eq->column], eq->literal);
            if (key && !key->is_null) {
                std::optional<std::size_t> row = find_row_by_key(engine, table, {eq->column}, {*key});
                if (!row) return rows;
                std::vector<Value> scratch;
                // The key only finds a candidate: the whole filter still runs, since the condition
                // may ask for more than the equality, as in id = 5 AND qty > 3.
                Result<bool> passes = filter.matches(
                    engine, engine.store().rows[table][*row].cells(scratch, filter.cells_read()));
                if (!passes) return Error{passes.error()};
                if (*passes) rows.push_back(*row);
                return rows;
            }
        }
    }
    const RowList& list = engine.store().rows[table];
    const CellSet needed = filter.cells_read();
    std::vector<Value> scratch;
    StatementBudget& budget = engine.statement().budget;
    for (std::size_t r = 0; r < list.size(); ++r) {
        // Ticked for dead slots too, so a long run of them still counts against the statement's
        // budget.
        if (Status within = budget.tick(); !within) return Error{within.error()};
        if (!list[r].live) continue;
        Result<bool> passes = filter.matches(engine, list[r].cells(scratch, needed));
        if (!passes) return Error{passes.error()};
        if (*passes) rows.push_back(r);
    }
    return rows;
}

Result<std::vector<std::vector<std::size_t>>> select_statement_rows(
    Engine& engine, const std::vector<std::size_t>& tables, const RowFilter& first,
    std::string_view condition) {
    std::vector<std::vector<std::size_t>> chosen;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        // A filter is compiled against one table's definition, so only the first table can use the
        // one supplied; each other table compiles the condition text anew.
        Result<RowFilter> own = t == 0 ? Result<RowFilter>(first)
                                       : RowFilter::compile(engine, engine.store().tables[tables[t]],
                                                            condition);
        if (!own) return Error{own.error()};
        Result<std::vector<std::size_t>> rows = select_rows(engine, tables[t], *own);
        if (!rows) return Error{rows.error()};
        chosen.push_back(std::move(*rows));
    }
    return chosen;
}

// Keywords are found in `masked` but cut from `text`, so both must have the same offsets. In "t
// WHERE id = 5 RETURNING id;" searched from 0, RETURNING is at 15 and WHERE at 2, so the condition
// is the 8 characters from 7, trimmed to "id = 5", and the list is "id". The views point into
// `text`, which must outlive them.
ConditionAndReturning cut_condition(std::string_view text, std::string_view masked, std::size_t from) {
    ConditionAndReturning out;
    std::size_t end = text.size();
    if (std::optional<std::size_t> ret = find_top_level_keyword(masked, "RETURNING", from)) {
        std::string_view list = trim(text.substr(*ret + 9));
        while (!list.empty() && list.back() == ';') list = trim(list.substr(0, list.size() - 1));
        out.returning = list;
        end = *ret;
    }
    // A WHERE found after RETURNING belongs to the list, and taking it would also make the length
    // wrap below zero.
    if (std::optional<std::size_t> where = find_top_level_keyword(masked, "WHERE", from); where && *where < end) {
        out.condition = trim(text.substr(*where + 5, end - *where - 5));
    }
    while (!out.condition.empty() && out.condition.back() == ';') {
        out.condition = trim(out.condition.substr(0, out.condition.size() - 1));
    }
    return out;
}

}  // namespace kivdb
