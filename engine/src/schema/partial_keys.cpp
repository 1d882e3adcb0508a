// Checking keys of partial unique indexes against a table's rows.
#include "schema/partial_keys.h"

#include "schema/index_statement.h"
#include "schema/key_index.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

std::string_view index_predicate(const IndexDef& index) {
    if (!index.definition || !index.definition->starts_with(kPlainIndexPrefix)) return {};
    return split_index_definition(
               std::string_view(*index.definition).substr(kPlainIndexPrefix.size()))
        .predicate;
}

bool is_partial_key(const IndexDef& index) {
    return index.is_key() && !index.columns.empty() && !index_predicate(index).empty();
}

bool partial_predicate_holds(Engine& engine, const IndexDef& index, std::span<const Value> row) {
    const TableDef& def = engine.store().tables[index.table];
    return engine.expr_cache.get(def, index_predicate(index)).holds(row, def);
}

std::optional<std::size_t> partial_key_holder(Engine& engine, const IndexDef& index,
                                              const std::vector<Value>& values,
                                              std::optional<std::size_t> exclude) {
    if (!render_key(values, index.columns) || !partial_predicate_holds(engine, index, values)) {
        return std::nullopt;
    }
    const std::vector<std::string> texts = row_value_texts(values, index.columns);
    const RowList& rows = engine.store().rows[index.table];
    std::vector<Value> scratch;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].live || r == exclude || !row_has_key_texts(rows[r], index.columns, texts)) {
            continue;
        }
        if (partial_predicate_holds(engine, index, rows[r].cells(scratch))) return r;
    }
    return std::nullopt;
}

}  // namespace kivdb
