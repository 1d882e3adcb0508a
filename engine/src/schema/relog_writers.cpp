// Re-log writers for the table constraints and column defaults that the checkpoint image does
// not hold. Each statement applies to tables and rows that the checkpoint has already loaded.
#include "schema/relog_writers.h"

#include <algorithm>

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "schema/databases.h"
#include "schema/foreign_keys.h"
#include "schema/index_statement.h"
#include "schema/partial_keys.h"
#include "state/engine.h"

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

bool is_index_record(const IndexDef& index) {
    return index.definition && index.definition->starts_with(kPlainIndexPrefix);
}

// The index items with each column item spelt by the column's present name, so the statement
// still reads after a column was renamed; expression items go back as written.
std::string index_items(const TableDef& table, const IndexDef& index) {
    std::string joined;
    const std::string_view items =
        split_index_definition(std::string_view(*index.definition).substr(kPlainIndexPrefix.size()))
            .items;
    std::size_t position = 0;
    for (std::string_view item : split_top_level_commas(items)) {
        item = trim(item);
        if (!joined.empty()) joined += ", ";
        const std::size_t i = position++;
        if (item.find('(') != std::string_view::npos || i >= index.columns.size() ||
            index.columns[i] >= table.columns.size()) {
            joined += item;
            continue;
        }
        // A quoted column name may hold blanks: the item's first token ends after its quote.
        const std::size_t word_end =
            quoted_token_end(item, 0).value_or(std::min(item.find(' '), item.size()));
        joined += quoted_name(table.columns[index.columns[i]].name);
        joined += item.substr(word_end);
    }
    return joined;
}

std::optional<std::string> constraint_text(const TableDef& table, const IndexDef& index) {
    const std::string head = "ALTER TABLE " + table.name + " ADD CONSTRAINT " + index.name;
    if (index.kind == IndexKind::Plain) {
        if (!index.definition) return std::nullopt;
        return head + " CHECK (" + *index.definition + ")";
    }
    std::string columns = column_names(table, index.columns);
    if (columns.empty()) return std::nullopt;
    const char* kind = index.kind == IndexKind::PrimaryKey ? " PRIMARY KEY ("
                       : index.nulls_not_distinct     ? " UNIQUE NULLS NOT DISTINCT ("
                                                      : " UNIQUE (";
    return head + kind + columns + ")" + deferral_clause(index.deferrable, index.initially_deferred);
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
        texts.push_back("ALTER TABLE " + child->name + " ADD CONSTRAINT " + fk.name +
                        " FOREIGN KEY (" + child_columns + ") REFERENCES " + parent->name + "(" +
                        parent_columns + ")" + match_clause(fk.match_full) +
                        referential_action_clause("DELETE", fk.on_delete) +
                        referential_action_clause("UPDATE", fk.on_update) +
                        deferral_clause(fk.deferrable, fk.initially_deferred));
    }
}

void relog_table_constraints(const Engine& engine, std::vector<std::string>& texts) {
    for (const IndexDef& index : engine.index_defs) {
        const TableDef* table = usable_table(engine, index.table);
        if (table == nullptr || is_index_record(index)) continue;
        if (std::optional<std::string> text = constraint_text(*table, index)) texts.push_back(std::move(*text));
    }
}

void relog_indexes(const Engine& engine, std::vector<std::string>& texts) {
    for (const IndexDef& index : engine.index_defs) {
        const TableDef* table = usable_table(engine, index.table);
        if (table == nullptr || !is_index_record(index)) continue;
        const char* head = index.kind == IndexKind::Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
        // A partial index keeps its predicate: without it a unique one would refuse other rows.
        const std::string_view predicate = index_predicate(index);
        texts.push_back(head + quoted_name(index.name) + " ON " + quoted_name(table->name) + " (" +
                        index_items(*table, index) + ")" +
                        (index.nulls_not_distinct ? " NULLS NOT DISTINCT" : "") +
                        (predicate.empty() ? "" : " WHERE " + std::string(predicate)));
    }
}

void relog_bitmap_indexes(const Engine& engine, std::vector<std::string>& texts) {
    for (const BitmapIndexDef& bitmap : engine.bitmap_indexes) {
        if (!relogged_here(engine, bitmap.table)) continue;
        texts.push_back("CREATE BITMAP INDEX " + bitmap.name + " ON " + bitmap.table + "(" +
                        bitmap.column + ")");
    }
}

void relog_sequences(const Engine& engine, std::vector<std::string>& texts) {
    for (const SequenceDef& sequence : engine.sequences) {
        texts.push_back(sequence_create_statement(sequence));
        if (sequence.is_called || sequence.last_value != sequence.start) {
            texts.push_back(sequence_position_statement(sequence));
        }
    }
}

void relog_sequence_owners(const Engine& engine, std::vector<std::string>& texts) {
    for (const SequenceDef& sequence : engine.sequences) {
        if (sequence.owner_table.empty() || !relogged_here(engine, sequence.owner_table)) continue;
        texts.push_back("ALTER SEQUENCE " + sequence.name + " OWNED BY " + sequence.owner_table +
                        "." + sequence.owner_column);
    }
}

void relog_comments(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [key, text] : engine.comments) {
        if (!relogged_here(engine, key.relation)) continue;
        const std::string target = key.column.empty() ? "TABLE " + key.relation
                                                      : "COLUMN " + key.relation + "." + key.column;
        texts.push_back("COMMENT ON " + target + " IS " + quoted_literal(text));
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

namespace {

// VARCHAR(n), CHAR(n), TIMESTAMP(p), TIMESTAMPTZ(p), TIME(p) or INTERVAL(p) of a column with a declared
// length; nothing for any other.
std::optional<std::string> declared_type_with_length(const ColumnDef& col) {
    if (!col.length) return std::nullopt;
    const std::string length = "(" + std::to_string(*col.length) + ")";
    switch (col.value_type) {
        case ValueType::Varchar: return "VARCHAR" + length;
        case ValueType::Char: return "CHAR" + length;
        case ValueType::Timestamp: return "TIMESTAMP" + length;
        case ValueType::TimestampTz: return "TIMESTAMPTZ" + length;
        case ValueType::Time: return "TIME" + length;
        case ValueType::TimeTz: return "TIMETZ" + length;
        case ValueType::Interval: return "INTERVAL" + length;
        default: return std::nullopt;
    }
}

// T[] of an array column, with its elements' length or precision: the checkpoint keeps that
// the column holds arrays, not of what; nothing for any other column.
std::optional<std::string> declared_array_type(const ColumnDef& col) {
    if (col.value_type != ValueType::Array) return std::nullopt;
    const ColumnDef element = element_column(col);
    if (const std::optional<std::string> bounded = declared_type_with_length(element)) {
        return *bounded + "[]";
    }
    std::string name(type_name(element.value_type));
    if (const std::optional<NumericModifier>& modifier = element.numeric_modifier) {
        name += "(" + std::to_string(modifier->precision) + "," +
                std::to_string(modifier->scale) + ")";
    }
    return name + "[]";
}

// The type to declare again over a checkpointed column: its length, or its arrays' elements.
std::optional<std::string> declared_type_to_relog(const ColumnDef& col) {
    if (std::optional<std::string> array = declared_array_type(col)) return array;
    return declared_type_with_length(col);
}

}  // namespace

// The checkpoint keeps a column's type but not its declared length nor its arrays' elements.
void relog_column_lengths(const Engine& engine, std::vector<std::string>& texts) {
    const TableStore& store = engine.store();
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        const TableDef* table = usable_table(engine, t);
        if (table == nullptr) continue;
        for (const ColumnDef& col : table->columns) {
            if (const std::optional<std::string> type = declared_type_to_relog(col)) {
                texts.push_back("ALTER TABLE " + table->name + " ALTER COLUMN " + col.name +
                                " TYPE " + *type);
            }
        }
    }
}

}  // namespace kivdb
