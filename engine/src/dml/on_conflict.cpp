// ON CONFLICT of INSERT.
#include "dml/on_conflict.h"

#include "core/text_util.h"
#include "dml/expression_bridge.h"
#include "dml/value_input.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

std::size_t identifier_end(std::string_view text, std::size_t from) {
    while (from < text.size() && is_word_byte(text[from])) ++from;
    return from;
}

Result<KeyColumns> target_columns(const WriteContext& ctx, const OnConflictClause& clause) {
    const TableDef& def = ctx.engine.store().tables[ctx.table];
    KeyColumns columns;
    if (!clause.constraint.empty()) {
        for (const IndexDef& index : ctx.engine.index_defs) {
            if (index.table == ctx.table && index.is_key() && index.name == clause.constraint) {
                return index.columns;
            }
        }
        return Error{"Constraint '" + clause.constraint + "' does not exist"};
    }
    for (const std::string& name : clause.target) {
        std::optional<std::size_t> at = find_column_index(def, name);
        if (!at) return Error{"ON CONFLICT column '" + name + "' not found"};
        columns.push_back(*at);
    }
    return columns;
}

std::optional<std::size_t> scan_for_key(const RowList& rows, const KeyColumns& columns,
                                        const std::vector<Value>& values) {
    std::optional<std::string> key = render_key(values, columns);
    if (!key) return std::nullopt;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].live && render_key(rows[r].copy_values(), columns) == key) return r;
    }
    return std::nullopt;
}

}  // namespace

Result<std::optional<std::size_t>> find_conflicting_row(WriteContext& ctx,
                                                        const OnConflictClause& clause,
                                                        const std::vector<Value>& values) {
    Result<KeyColumns> target = target_columns(ctx, clause);
    if (!target) return Error{target.error()};
    std::vector<KeyColumns> sets =
        target->empty() ? key_column_sets(ctx.engine, ctx.table) : std::vector<KeyColumns>{*target};
    const TableKeys& keys = table_keys(ctx.engine, ctx.table);
    for (const KeyColumns& columns : sets) {
        std::optional<std::size_t> row =
            keys.covers(columns)
                ? keys.find(columns, values)
                : scan_for_key(ctx.engine.store().rows[ctx.table], columns, values);
        if (row) return row;
    }
    return std::optional<std::size_t>{};
}

std::string bind_excluded(std::string_view expression, const TableDef& table,
                          const std::vector<Value>& excluded) {
    std::string out;
    std::string table_prefix = to_upper_ascii(table.name) + ".";
    bool quoted = false;
    for (std::size_t i = 0; i < expression.size();) {
        char c = expression[i];
        bool word_start = i == 0 || !is_word_byte(expression[i - 1]);
        if (c == '\'') quoted = !quoted;
        if (!quoted && word_start && istarts_with_ascii(expression.substr(i), "EXCLUDED.")) {
            std::size_t end = identifier_end(expression, i + 9);
            std::optional<std::size_t> col = find_column_index(table, expression.substr(i + 9, end - i - 9));
            if (col && *col < excluded.size()) {
                out += sql_literal(excluded[*col]);
                i = end;
                continue;
            }
        }
        if (!quoted && word_start && istarts_with_ascii(expression.substr(i), table_prefix)) {
            i += table_prefix.size();
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

namespace {

// The EXCLUDED row's values are written into the expression as literals, so the text differs
// per conflicting row: it is compiled directly rather than through the engine's cache, which
// such one-off texts would only flush.
Result<std::string> evaluate_with_excluded(std::string_view expression, const TableDef& table,
                                           const std::vector<Value>& current,
                                           const std::vector<Value>& excluded) {
    const CompiledExpr bound = compile_expr(bind_excluded(expression, table, excluded), table);
    return evaluate_on_row(bound, table, current);
}

}  // namespace

Status apply_conflict_update(WriteContext& ctx, const OnConflictClause& clause, std::size_t row,
                             const std::vector<Value>& excluded) {
    const TableDef& def = ctx.engine.store().tables[ctx.table];
    const std::vector<Value> current = ctx.engine.store().rows[ctx.table][row].copy_values();
    if (!clause.where.empty()) {
        Result<std::string> holds = evaluate_with_excluded(clause.where, def, current, excluded);
        if (!holds) return Error{holds.error()};
        if (*holds != "true" && *holds != "t") return ok_status();
    }
    std::vector<Value> updated = current;
    for (const auto& [name, expression] : clause.assignments) {
        std::optional<std::size_t> column = find_column_index(def, name);
        if (!column) return Error{"Column '" + name + "' not found"};
        Result<std::string> text = evaluate_with_excluded(expression, def, current, excluded);
        if (!text) return Error{text.error()};
        Result<Value> value = cell_for_column(def.columns[*column], *text);
        if (!value) return Error{value.error()};
        updated[*column] = std::move(*value);
    }
    return rewrite_row(ctx, row, std::move(updated));
}

}  // namespace kivdb
