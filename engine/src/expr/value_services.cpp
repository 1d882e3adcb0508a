// JSON aggregate elements and column-position searches for other subsystems.
#include "expr/value_services.h"

#include "core/number_text.h"
#include "core/text_util.h"
#include "core/value.h"

namespace kivdb {

std::optional<std::string> json_agg_element_text(const std::vector<RowList>& rows,
                                                 std::size_t table_pos, std::size_t row_pos,
                                                 std::size_t column_pos) {
    // The caller must pass a table_pos below rows.size(), since indexing a vector this way does no
    // range check.
    const Value value = rows[table_pos][row_pos].value(column_pos);
    if (value.is_null) return std::nullopt;
    std::string text = value_to_text(value);
    // The emptiness test comes first because front() on an empty string is undefined. The choice
    // goes by the text's first character, not by the column's type.
    if (!text.empty() && (text.front() == '[' || text.front() == '{')) return text;
    // A text value 42 therefore comes out bare as 42, while abc falls through and becomes "abc".
    if (parse_float_literal(text)) return text;
    return "\"" + text + "\"";
}

std::optional<std::size_t> unpivot_column_position(const TableDef& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (iequals_ascii(table.columns[i].name, name)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> table_column_position_trimmed(const std::vector<TableDef>& tables,
                                                         std::size_t table_pos,
                                                         std::string_view name) {
    // The search compares names whole, so " id " would miss a column id without this trim.
    return unpivot_column_position(tables[table_pos], trim(name));
}

}  // namespace kivdb
