// Re-log writers for the table constraints and column defaults that the checkpoint image does
// not hold. Each statement applies to tables and rows that the checkpoint has already loaded.
#include "schema/relog_writers.h"

#include "lib/engine.h"

namespace kivdb {

namespace {

// A dropped table keeps its slot with no columns; its records are not written.
const TableDef* usable_table(const Engine& engine, std::size_t table) {
    const std::vector<TableDef>& tables = engine.store().tables;
    if (table >= tables.size() || tables[table].columns.empty()) return nullptr;
    return &tables[table];
}

// The named columns joined with ", "; positions that name no column are left out.
std::string column_names(const TableDef& table, const std::vector<std::size_t>& positions) {
    std::string joined;
    for (std::size_t c : positions) {
        if (c >= table.columns.size()) continue;
        if (!joined.empty()) joined += ", ";
        joined += table.columns[c].name;
    }
    return joined;
}

std::string action_suffix(std::string_view event, ReferentialAction action) {
    switch (action) {
        case ReferentialAction::NoAction: return "";
        case ReferentialAction::SetNull: return " ON " + std::string(event) + " SET NULL";
        case ReferentialAction::Cascade: break;
    }
    return " ON " + std::string(event) + " CASCADE";
}

std::string quoted_literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

std::optional<std::string> constraint_text(const TableDef& table, const IndexDef& index) {
    const std::string head = "ALTER TABLE " + table.name + " ADD CONSTRAINT " + index.name;
    if (index.kind == IndexKind::Plain) {
        if (!index.definition) return std::nullopt;
        return head + " CHECK (" + *index.definition + ")";
    }
    std::string columns = column_names(table, index.columns);
    if (columns.empty()) return std::nullopt;
    const char* kind = index.kind == IndexKind::PrimaryKey ? " PRIMARY KEY (" : " UNIQUE (";
    return head + kind + columns + ")";
}

}  // namespace

void relog_foreign_keys(const Engine& engine, std::vector<std::string>& texts) {
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        const TableDef* child = usable_table(engine, fk.child_table);
        const TableDef* parent = usable_table(engine, fk.parent_table);
        if (child == nullptr || parent == nullptr) continue;
        std::string child_columns = column_names(*child, fk.child_columns);
        std::string parent_columns = column_names(*parent, fk.parent_columns);
        if (child_columns.empty() || parent_columns.empty()) continue;
        texts.push_back("ALTER TABLE " + child->name + " ADD CONSTRAINT " + fk.name + " FOREIGN KEY (" +
                        child_columns + ") REFERENCES " + parent->name + "(" + parent_columns + ")" +
                        action_suffix("DELETE", fk.on_delete) + action_suffix("UPDATE", fk.on_update));
    }
}

void relog_table_constraints(const Engine& engine, std::vector<std::string>& texts) {
    for (const IndexDef& index : engine.index_defs) {
        const TableDef* table = usable_table(engine, index.table);
        if (table == nullptr) continue;
        if (std::optional<std::string> text = constraint_text(*table, index)) texts.push_back(std::move(*text));
    }
}

// The default goes back quoted, so SET DEFAULT stores exactly the text it holds now.
void relog_column_defaults(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [key, text] : engine.column_defaults) {
        const TableDef* table = usable_table(engine, key.first);
        if (table == nullptr || key.second >= table->columns.size()) continue;
        texts.push_back("ALTER TABLE " + table->name + " ALTER COLUMN " + table->columns[key.second].name +
                        " SET DEFAULT " + quoted_literal(text));
    }
}

}  // namespace kivdb
