// Foreign-key actions of UPDATE and DELETE.
#include "dml/referential_actions.h"

#include <string>

#include "dml/deferred_constraints.h"
#include "dml/generated_values.h"
#include "dml/row_validation.h"
#include "dml/value_input.h"
#include "schema/constraint_messages.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Bounds the chain of tables a single change may walk through.
constexpr int kMaxActionDepth = 64;

// A column the row has no value for counts as NULL. Callers skip the foreign key on true, because
// a key with a NULL in it is referenced by nothing.
bool any_null(const std::vector<Value>& values, const std::vector<std::size_t>& columns) {
    for (std::size_t c : columns) {
        if (c >= values.size() || values[c].is_null) return true;
    }
    return false;
}

// Declared ahead because rewrite and follow_update call each other down the chain of tables.
Status rewrite(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row,
               std::vector<Value> values, int depth);

// RESTRICT and NO ACTION leave the referencing rows as they are and refuse the change while
// they still find no parent; RESTRICT checks at the statement's end even in a deferrable key.
bool checks_only(ReferentialAction action) {
    return action == ReferentialAction::NoAction || action == ReferentialAction::Restrict;
}

// Keeps the whole old parent row, from which settle_reference_checks later reads the key that was
// taken away. When defer_foreign_key_check takes the check over, the journal owes nothing;
// RESTRICT is tested first, so it is never offered for deferral.
void owe_check(Engine& engine, RowJournal& journal, std::size_t key, ReferentialAction action,
               const std::vector<Value>& parent_row) {
    const ForeignKeyDef& fk = engine.foreign_keys[key];
    if (action == ReferentialAction::Restrict || !defer_foreign_key_check(engine, fk)) {
        journal.owe_reference_check(key, parent_row);
    }
}

// New values for a referencing row: the parent's new key (CASCADE), NULL (SET NULL) or the
// key columns' defaults (SET DEFAULT).
Result<std::vector<Value>> child_values(Engine& engine, const ForeignKeyDef& fk,
                                        std::size_t child_row, const std::vector<Value>* parent,
                                        ReferentialAction action) {
    const TableDef& child = engine.store().tables[fk.child_table];
    // Starts from the full row, so columns outside the foreign key keep their values.
    std::vector<Value> values = engine.store().rows[fk.child_table][child_row].copy_values();
    for (std::size_t i = 0; i < fk.child_columns.size(); ++i) {
        std::size_t c = fk.child_columns[i];
        if (action == ReferentialAction::SetDefault) {
            Result<Value> fallback = default_for_column(engine, fk.child_table, c);
            if (!fallback) return Error{fallback.error()};
            values[c] = std::move(*fallback);
            continue;
        }
        // No parent stands for SET NULL here. A delete passes none for SET DEFAULT either, which
        // is why that action is handled above.
        if (!parent) {
            values[c] = Value::null();
            continue;
        }
        // Key columns pair up by position: with child columns {2} and parent columns {0}, the
        // child's cell 2 takes the parent's cell 0. The value goes through text so that it is read
        // as the child column's own type, which may differ from the parent's.
        Result<Value> v =
            cell_for_column(child.columns[c], value_to_text((*parent)[fk.parent_columns[i]]));
        if (!v) return Error{v.error()};
        values[c] = std::move(*v);
    }
    return values;
}

// Runs after the parent row is written, and looks for children under the old key, which they still
// hold.
Status follow_update(Engine& engine, RowJournal& journal, std::size_t table,
                     const std::vector<Value>& old_values, const std::vector<Value>& new_values,
                     int depth) {
    for (std::size_t i = 0; i < engine.foreign_keys.size(); ++i) {
        // A copy, since `fk` is read again after each nested rewrite and so does not depend on the
        // engine's list staying as it is.
        ForeignKeyDef fk = engine.foreign_keys[i];
        if (fk.parent_table != table || any_null(old_values, fk.parent_columns)) continue;
        std::vector<std::string> old_key = row_value_texts(old_values, fk.parent_columns);
        // An unchanged key moves no children, which also ends cycles. Take a row (id 1, parent 1)
        // that references itself: setting id to 2 cascades to the same row and makes it (2, 2);
        // that second write leaves id at 2, so the walk stops here.
        if (old_key == row_value_texts(new_values, fk.parent_columns)) continue;
        Result<std::vector<std::size_t>> children =
            journal.referencing_rows().find(engine, i, old_key);
        if (!children) return Error{children.error()};
        if (children->empty()) continue;
        if (checks_only(fk.on_update)) {
            owe_check(engine, journal, i, fk.on_update, old_values);
            continue;
        }
        const std::vector<Value>* parent =
            fk.on_update == ReferentialAction::Cascade ? &new_values : nullptr;
        for (std::size_t child : *children) {
            if (Status within = engine.statement().budget.tick(); !within) return within;
            Result<std::vector<Value>> values =
                child_values(engine, fk, child, parent, fk.on_update);
            if (!values) return Error{values.error()};
            if (Status done =
                    rewrite(engine, journal, fk.child_table, child, std::move(*values), depth + 1);
                !done) {
                return done;
            }
        }
    }
    return ok_status();
}

Status rewrite(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row,
               std::vector<Value> values, int depth) {
    // The statement's own row is depth 0, so levels 0 to 64 are allowed and a 65th step down is
    // refused.
    if (depth > kMaxActionDepth) return Error{"foreign key actions nest too deeply"};
    // Whatever changed the row (SET, a BEFORE trigger, a cascaded key), its generated columns
    // follow its new values.
    if (Status generated = fill_generated(engine, table, values); !generated) return generated;
    // Checked before the write: a key another live row holds is refused (23505, ahead of any
    // referential check) while the row still holds its own. Written over a held key, the row
    // would share it with the holder, and whichever of the two the key structure named (a
    // rebuild keeps the first), undoing the write would take the key from both.
    if (std::optional<std::string> violation = validate_row(engine, table, values, row, &journal)) {
        return Error{*violation};
    }
    TableStore& store = engine.store();
    // The old values are moved out of the slot, not copied, so the assignment must follow at once.
    // The key structures, the journal and follow_update all need them afterwards: to replace the
    // old key, to undo the write and to find the children.
    std::vector<Value> old_values = store.rows[table][row].take_values();
    store.rows[table][row].assign(std::move(values));
    engine.key_indexes.row_rewritten(store, table, row, old_values);
    journal.overwritten(table, row, old_values);
    // Copied back from the store because `values` has been moved away, and because a cascade may
    // come round to this same row and rewrite it while follow_update still reads the new key.
    const std::vector<Value> new_values = store.rows[table][row].copy_values();
    return follow_update(engine, journal, table, old_values, new_values, depth);
}

Status remove(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row,
              RowSet& removed, int depth) {
    if (depth > kMaxActionDepth) return Error{"foreign key actions nest too deeply"};
    TableStore& store = engine.store();
    // Rows already gone are a success, not an error: two cascade paths, or a cycle, may reach the
    // same row, and it must be killed, counted and journalled once.
    if (!store.rows[table][row].live || !removed.insert({table, row}).second) return ok_status();
    // Taken before the kill; the key structures and the search for children work from this copy.
    std::vector<Value> values = store.rows[table][row].copy_values();
    store.rows[table][row].live = false;
    if (store.tables[table].live_rows > 0) --store.tables[table].live_rows;
    engine.key_indexes.row_killed(store, table, row, values);
    journal.killed(table, row);

    // The row is dead before its children are looked for, and find returns live rows only. A row
    // that references itself is therefore not its own child, and neither cascades to itself nor
    // owes a check on its own account.
    for (std::size_t i = 0; i < engine.foreign_keys.size(); ++i) {
        ForeignKeyDef fk = engine.foreign_keys[i];
        if (fk.parent_table != table || any_null(values, fk.parent_columns)) continue;
        Result<std::vector<std::size_t>> children =
            journal.referencing_rows().find(engine, i, row_value_texts(values, fk.parent_columns));
        if (!children) return Error{children.error()};
        if (children->empty()) continue;
        if (checks_only(fk.on_delete)) {
            owe_check(engine, journal, i, fk.on_delete, values);
            continue;
        }
        for (std::size_t child : *children) {
            if (Status within = engine.statement().budget.tick(); !within) return within;
            Status done = ok_status();
            if (fk.on_delete == ReferentialAction::Cascade) {
                done = remove(engine, journal, fk.child_table, child, removed, depth + 1);
            } else {
                // A deleted parent has no new key to hand down, so the child gets NULL or its
                // defaults. It goes through rewrite, so it is validated like other writes and the
                // ON UPDATE actions of keys that reference the child follow.
                Result<std::vector<Value>> cleared =
                    child_values(engine, fk, child, nullptr, fk.on_delete);
                done = cleared ? rewrite(engine, journal, fk.child_table, child,
                                         std::move(*cleared), depth + 1)
                               : Status(Error{cleared.error()});
            }
            if (!done) return done;
        }
    }
    return ok_status();
}

}  // namespace

Status settle_reference_checks(Engine& engine, RowJournal& journal) {
    // Duplicate keys are settled first, so a statement that breaks both rules reports the
    // duplicate.
    if (Status keys = settle_key_checks(engine, journal.take_owed_key_checks()); !keys) {
        return keys;
    }
    for (const RowJournal::OwedCheck& owed : journal.take_owed_checks()) {
        if (Status within = engine.statement().budget.tick(); !within) return within;
        // A position past the end of the list has no foreign key left to check.
        if (owed.key >= engine.foreign_keys.size()) continue;
        const ForeignKeyDef& fk = engine.foreign_keys[owed.key];
        const std::vector<std::string> key = row_value_texts(owed.parent_row, fk.parent_columns);
        // Another row holds the key now: the references still find a parent.
        if (referenced_key_exists(engine, fk.parent_table, fk.parent_columns, key)) continue;
        // Asked again instead of trusting the children seen when the check was owed: the statement
        // may have removed or rewritten them since. If parent 1 went first and its only child
        // later in the same statement, nothing is found and the delete stands.
        Result<std::vector<std::size_t>> children =
            journal.referencing_rows().find(engine, owed.key, key);
        if (!children) return Error{children.error()};
        if (!children->empty()) {
            return Error{still_referenced_violation(engine.store(), fk, owed.parent_row)};
        }
    }
    return ok_status();
}

std::optional<QueryResult> settle_or_refuse(Engine& engine, RowJournal& journal) {
    Status settled = settle_reference_checks(engine, journal);
    if (settled) return std::nullopt;
    // Everything the statement wrote is put back before the error is answered; an empty result
    // tells the caller to go on and build its own answer.
    journal.revert();
    return QueryResult::error(settled.error());
}

Status rewrite_row_with_actions(Engine& engine, RowJournal& journal, std::size_t table,
                                std::size_t row, std::vector<Value> values) {
    return rewrite(engine, journal, table, row, std::move(values), 0);
}

// Depth starts at 0 for each row named, while `removed` carries over between calls given the same
// set.
Status delete_row_with_actions(Engine& engine, RowJournal& journal, std::size_t table,
                               std::size_t row, RowSet& removed) {
    return remove(engine, journal, table, row, removed, 0);
}

}  // namespace kivdb
