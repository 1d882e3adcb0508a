// The checks every row passes before any write path stores it: NOT NULL, CHECK, PRIMARY KEY and
// UNIQUE, then FOREIGN KEY, in PostgreSQL's order; the first violation is answered in
// PostgreSQL's words (schema/constraint_messages.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/table_store.h"
#include "core/value.h"
#include "expr/eval_expr.h"
#include "schema/key_index.h"

namespace kivdb {

class Engine;
class RowJournal;

// One CHECK constraint, compiled.
struct TableCheck {
    std::string name;
    std::string definition;
    CompiledExpr condition;
};

// What the checks of one table look up, once for a statement that writes many rows: its CHECK
// constraints, its keys marked on single columns, and the column sets of all its keys.
struct TableChecks {
    struct ColumnKey {
        std::size_t column = 0;
        ConstraintKind kind = ConstraintKind::PrimaryKey;
        KeyColumns columns;  // just `column`
    };
    std::vector<TableCheck> conditions;
    std::vector<ColumnKey> column_keys;  // PRIMARY KEY and UNIQUE columns, in column order
    KeySets key_sets;                    // as table_key_sets gives them
};
TableChecks table_checks(Engine& engine, std::size_t table);

// The checks of the row by itself, which come before any key is looked up: NOT NULL, the
// vector shapes and the CHECK constraints. The first violation, or nothing.
std::optional<std::string> row_violation(const Engine& engine, std::size_t table,
                                         const std::vector<Value>& values,
                                         const TableChecks& checks);

// `values` has one value per column of `table`. `replacing` names the live row that these values
// will overwrite (UPDATE, ON CONFLICT DO UPDATE): it never collides with itself. A key of a
// DEFERRABLE constraint that the row shares with another is owed to the statement's journal
// `owes`, checked when its statement ends or later; without a journal it is refused at once.
std::optional<std::string> validate_row(Engine& engine, std::size_t table,
                                        const std::vector<Value>& values,
                                        std::optional<std::size_t> replacing,
                                        RowJournal* owes = nullptr);
// The same with the table's CHECK constraints already at hand, and the row's key hashes when
// a bulk writer worked them out ahead (see RowKeyHashes).
std::optional<std::string> validate_row(Engine& engine, std::size_t table,
                                        const std::vector<Value>& values,
                                        std::optional<std::size_t> replacing,
                                        const TableChecks& checks,
                                        const RowKeyHashes* hashes = nullptr,
                                        RowJournal* owes = nullptr);

// The default text of a column: its column_defaults entry, else its integer default when not 0.
std::optional<std::string> column_default_text(const Engine& engine, std::size_t table,
                                               std::size_t column);

}  // namespace kivdb
