/*
 * Tells whether a quoted literal can be stored in its column before any row is read, and hands
 * back the input error if it cannot. The single-literal check does the reading, and the SELECT
 * check applies it to each select item that has a target column. An empty result means only that
 * nothing was refused here, since text that is no plain literal or does not parse also gives one.
 */
#include "dml/unreadable_literals.h"

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "dml/value_input.h"
#include "query/select_parse.h"

namespace kivdb {

namespace {

// Set operations resolve their literals among themselves before the target column sees them.
constexpr std::string_view kSetOperations[] = {"UNION", "INTERSECT", "EXCEPT"};

}  // namespace

std::optional<std::string> unreadable_literal_for(const ColumnDef& column,
                                                  std::string_view written) {
    const std::optional<std::string> literal = read_quoted_literal(trim(written));
    if (!literal) return std::nullopt;
    Result<Value> read = cell_for_column(column, *literal);
    if (read) return std::nullopt;
    return read.error();
}

std::optional<std::string> unreadable_select_literals(const TableDef& table,
                                                      const std::vector<std::size_t>& positions,
                                                      std::string_view query) {
    query = trim(query);
    if (!starts_with_keyword(mask_upper(query), "SELECT")) return std::nullopt;
    for (const std::string_view word : kSetOperations) {
        // A branch of a UNION may get its type from the other branches, so the whole query is
        // passed over.
        if (!find_top_level_keyword(query, word).empty()) return std::nullopt;
    }
    Result<SelectStatement> select = parse_select(query);
    if (!select) return std::nullopt;
    // The shorter list ends the loop, so a count mismatch between items and columns is not
    // reported here.
    for (std::size_t i = 0; i < select->items.size() && i < positions.size(); ++i) {
        if (positions[i] >= table.columns.size()) continue;
        if (auto refused =
                unreadable_literal_for(table.columns[positions[i]], select->items[i].expression)) {
            return refused;
        }
    }
    return std::nullopt;
}

}  // namespace kivdb
