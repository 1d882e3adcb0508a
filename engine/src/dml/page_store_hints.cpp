// Feeding the page store from stored rows and asking it for positions.
#include "dml/page_store_hints.h"

#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

std::optional<std::size_t> key_column(const TableDef& def) {
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        const ColumnDef& column = def.columns[c];
        if (column.constraint_kind == ConstraintKind::PrimaryKey ||
            column.value_type == ValueType::Serial) {
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace

void hint_stored_row(Engine& engine, std::size_t table, std::size_t row) {
    // After the first hundred thousand or so rows of a load, the usual case: nothing to record.
    if (engine.page_store.log_full()) return;
    const TableDef& def = engine.store().tables[table];
    const std::optional<std::size_t> column = key_column(def);
    if (!column) return;
    const Value key = engine.store().rows[table][row].value(*column);
    if (key.is_null) return;
    const std::string name = to_lower_ascii(def.name);
    if (!engine.page_store.register_table(name)) return;
    (void)engine.page_store.insert(name, value_to_text(key), row);
}

std::optional<std::size_t> page_store_hint(Engine& engine, std::size_t table, const Value& key) {
    if (key.is_null) return std::nullopt;
    const std::optional<std::uint64_t> position = engine.page_store.lookup(
        to_lower_ascii(engine.store().tables[table].name), value_to_text(key));
    if (!position) return std::nullopt;
    return static_cast<std::size_t>(*position);
}

}  // namespace kivdb
