// The checks every stored row passes.
#include "dml/row_validation.h"

#include "dml/deferred_constraints.h"
#include "dml/expression_bridge.h"
#include "dml/row_journal.h"
#include "schema/constraint_messages.h"
#include "schema/derived_keys.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Decides whether a row may be stored, answering with the message of the first violation or with
// nothing. validate_row runs the checks that need only the row, then the key lookups, then the
// foreign keys, and stops at the first failure. The lookups use a TableChecks that table_checks
// gathers from the table's columns and the engine's index list, so it must be built again when
// either changes. An empty answer can still leave work open: a shared deferrable key may be owed
// to the journal, and a foreign key check may be put off.
bool requires_value(const ColumnDef& col) {
    return !col.nullable || col.constraint_kind == ConstraintKind::NotNull ||
           col.constraint_kind == ConstraintKind::PrimaryKey;
}

std::optional<std::string> check_not_null(const TableDef& def, const std::vector<Value>& values) {
    // Stops at the shorter of the two lists, so a column without a value is not reported here.
    for (std::size_t c = 0; c < def.columns.size() && c < values.size(); ++c) {
        if (requires_value(def.columns[c]) && values[c].is_null) {
            return not_null_violation(def, c, values);
        }
    }
    return std::nullopt;
}

// The constraint behind a key marked on a column: ALTER TABLE … ADD CONSTRAINT marks the column
// too, and then the index list holds its name.
std::string column_key_constraint(const Engine& engine, std::size_t table, std::size_t column,
                                  ConstraintKind kind) {
    const bool primary = kind == ConstraintKind::PrimaryKey;
    for (const IndexDef& index : engine.index_defs) {
        if (index.table != table) continue;
        // A table has at most one primary key, so the kind alone identifies it. A UNIQUE entry
        // must list exactly this column: one over (a, b) does not name the key on a.
        if (primary && index.kind == IndexKind::PrimaryKey) return index.name;
        if (!primary && index.kind == IndexKind::Unique &&
            index.columns == std::vector<std::size_t>{column}) {
            return index.name;
        }
    }
    return column_key_name(engine.store().tables[table], column, primary);
}

// With no row being replaced, any holder is a collision. When an UPDATE rewrites slot 7 and keeps
// its key, the holder found is 7 itself and the row passes; a holder at slot 3 is refused.
bool collides(const TableKeys& keys, const KeyColumns& columns, const std::vector<Value>& values,
              std::optional<std::size_t> replacing, const RowKeyHashes* hashes) {
    std::optional<std::size_t> holder = keys.find(columns, values, hashes);
    return holder && holder != replacing;
}

// A DEFERRABLE key the row shares with another row is owed to the statement: rows may share
// it until its check runs. A replayed transaction passed its checks at COMMIT; its rows come
// back in the order they were written, which may share a key for a while.
std::optional<std::string> check_deferrable_key(Engine& engine, std::size_t table,
                                                const IndexDef& index, const TableKeys& keys,
                                                const std::vector<Value>& values,
                                                std::optional<std::size_t> replacing,
                                                RowJournal* owes) {
    // Several rows may hold a deferrable key at once, so the search must look past the replaced
    // row: finding that row first would hide another holder.
    if (engine.replaying_log || !keys.find_other(index.columns, values, replacing)) {
        return std::nullopt;
    }
    if (owes == nullptr) {
        return unique_violation(engine.store().tables[table], index.name, index.columns, values);
    }
    // The check keeps its own copy of the values and refers to the constraint by name, so it
    // doesn't depend on the caller's row staying alive.
    owes->owe_key_check({table, index.name, values});
    return std::nullopt;
}

// The keys in PostgreSQL's order: a column's own key first, then the index list's keys in the
// order they were made. A derived key (over expressions, or partial) is looked up under its
// identity; the derived keys of `checks` are in the index list's order.
std::optional<std::string> check_keys(Engine& engine, std::size_t table,
                                      const std::vector<Value>& values,
                                      std::optional<std::size_t> replacing,
                                      const TableChecks& checks, const RowKeyHashes* hashes,
                                      RowJournal* owes) {
    const TableDef& def = engine.store().tables[table];
    std::optional<TableKeys> keys;
    if (!checks.key_sets.empty()) {
        keys.emplace(engine.key_indexes.keys(engine.store(), table, checks.key_sets));
        for (const TableChecks::ColumnKey& key : checks.column_keys) {
            if (collides(*keys, key.columns, values, replacing, hashes)) {
                return unique_violation(def,
                                        column_key_constraint(engine, table, key.column, key.kind),
                                        key.columns, values);
            }
        }
    }
    // Counts the derived keys of this table met so far, pairing the nth one in the index list with
    // the nth identity. It must advance for each of them, whatever the lookup finds, or later keys
    // would be looked up under the wrong identity.
    std::size_t derived = 0;
    for (const IndexDef& index : engine.index_defs) {
        if (index.table != table || !index.is_key()) continue;
        if (is_derived_key(index)) {
            if (derived >= checks.key_sets.derived.size()) continue;
            const std::string& identity = checks.key_sets.derived[derived++].identity;
            const std::optional<std::size_t> holder = keys->find_derived(identity, values);
            if (holder && holder != replacing) return derived_key_violation(engine, index, values);
            continue;
        }
        // Handled before the plain lookup below, which would refuse a shared key at once.
        if (index.deferrable) {
            if (!keys) continue;
            if (auto message =
                    check_deferrable_key(engine, table, index, *keys, values, replacing, owes)) {
                return message;
            }
            continue;
        }
        if (keys && keys->covers(index.columns) &&
            collides(*keys, index.columns, values, replacing, hashes)) {
            return unique_violation(def, index.name, index.columns, values);
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_conditions(const TableDef& def, const TableChecks& checks,
                                            const std::vector<Value>& values) {
    for (const TableCheck& check : checks.conditions) {
        if (!row_condition_holds(check.condition, def, values)) {
            return check_violation(def, check.name, values);
        }
    }
    return std::nullopt;
}

// A row of a self-referencing table whose key is the one it references: its own parent, which
// PostgreSQL checks once the row is in (`INSERT INTO t VALUES (1, 1)`).
bool references_itself(const ForeignKeyDef& fk, std::size_t table,
                       const std::vector<Value>& values) {
    // Only a table that is its own parent can qualify. The child columns are not range-checked
    // here: the caller has already counted missing ones as null and moved on.
    if (fk.parent_table != table) return false;
    for (const std::size_t parent : fk.parent_columns) {
        if (parent >= values.size()) return false;
    }
    // For a table (id, parent_id) with parent_id referencing id, the row (1, 1) gives "1" on both
    // sides and needs no stored parent, while (2, 1) must find row 1.
    return row_value_texts(values, fk.parent_columns) == row_value_texts(values, fk.child_columns);
}

std::optional<std::string> check_references(Engine& engine, std::size_t table,
                                            const std::vector<Value>& values) {
    for (std::size_t i = 0; i < engine.foreign_keys.size(); ++i) {
        const ForeignKeyDef& fk = engine.foreign_keys[i];
        if (fk.child_table != table) continue;
        std::size_t nulls = 0;
        // A child column beyond the end of the row counts as null. For a two-column key, (5, NULL)
        // gives 1 and (NULL, NULL) gives 2.
        for (std::size_t c : fk.child_columns) nulls += c >= values.size() || values[c].is_null;
        // MATCH FULL refuses a partly null key, so a count of 1 out of 2 fails even when the
        // constraint could be deferred. Without MATCH FULL, one null is enough to skip the lookup.
        if (fk.match_full && nulls > 0 && nulls < fk.child_columns.size()) {
            return mixed_null_key_violation(engine.store(), fk);
        }
        // The null count is tested first, so a key with a null in it never reaches the deferral
        // call. When that call returns true, the parent is not looked up here.
        if (nulls > 0 || defer_foreign_key_check(engine, fk)) continue;
        if (references_itself(fk, table, values)) continue;
        std::vector<std::string> texts = row_value_texts(values, fk.child_columns);
        if (referenced_key_exists(engine, fk.parent_table, fk.parent_columns, texts)) continue;
        return missing_parent_violation(engine.store(), fk, values);
    }
    return std::nullopt;
}

}  // namespace

// CHECK constraints live in the index list beside the keys, and each must carry a definition,
// which is compiled against this table's columns. Keys marked on columns are gathered separately,
// because check_keys tries them before the index list.
TableChecks table_checks(Engine& engine, std::size_t table) {
    const TableDef& def = engine.store().tables[table];
    TableChecks checks;
    for (const IndexDef& index : engine.index_defs) {
        if (index.table != table || !index.is_check()) continue;
        checks.conditions.push_back(
            {index.name, *index.definition, engine.expr_cache.get(def, *index.definition)});
    }
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        const ConstraintKind kind = def.columns[c].constraint_kind;
        if (kind == ConstraintKind::PrimaryKey || kind == ConstraintKind::Unique) {
            checks.column_keys.push_back({c, kind, {c}});
        }
    }
    checks.key_sets = table_key_sets(engine, table);
    return checks;
}

std::optional<std::string> row_violation(const Engine& engine, std::size_t table,
                                         const std::vector<Value>& values,
                                         const TableChecks& checks) {
    const TableDef& def = engine.store().tables[table];
    // NULLs are refused before the CHECK conditions are evaluated, so a row that breaks both is
    // reported as a NOT NULL violation.
    if (auto message = check_not_null(def, values)) return message;
    if (auto message = check_shapes(engine, def, values)) return message;
    return check_conditions(def, checks, values);
}

std::optional<std::string> validate_row(Engine& engine, std::size_t table,
                                        const std::vector<Value>& values,
                                        std::optional<std::size_t> replacing,
                                        const TableChecks& checks, const RowKeyHashes* hashes,
                                        RowJournal* owes) {
    if (auto message = row_violation(engine, table, values, checks)) return message;
    // Keys come before references, so a row with both a duplicate key and a missing parent reports
    // the duplicate. An owed deferrable key doesn't stop the reference check.
    if (auto message = check_keys(engine, table, values, replacing, checks, hashes, owes)) {
        return message;
    }
    return check_references(engine, table, values);
}

// Gathers the table's checks anew at each call, which suits a single row; a writer of many rows
// should build them once and use the other overload.
std::optional<std::string> validate_row(Engine& engine, std::size_t table,
                                        const std::vector<Value>& values,
                                        std::optional<std::size_t> replacing,
                                        RowJournal* owes) {
    return validate_row(engine, table, values, replacing, table_checks(engine, table), nullptr,
                        owes);
}

std::optional<std::string> column_default_text(const Engine& engine, std::size_t table,
                                               std::size_t column) {
    // A recorded default wins over the integer one, even when both are set. Otherwise an integer
    // default of 7 is answered as "7", while 0 or a column out of range gives nothing.
    auto entry = engine.column_defaults.find({table, column});
    if (entry != engine.column_defaults.end()) return entry->second;
    const TableDef& def = engine.store().tables[table];
    if (column < def.columns.size() && def.columns[column].int_default != 0) {
        return std::to_string(def.columns[column].int_default);
    }
    return std::nullopt;
}

}  // namespace kivdb
