// Deferrable constraints: the mode of each key in the open transaction, SET CONSTRAINTS, and
// the checks run at the end of a statement and at COMMIT.
#include "dml/deferred_constraints.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/dml_handlers.h"
#include "schema/constraint_messages.h"
#include "schema/foreign_keys.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

std::string key_name(std::string_view written) {
    return to_lower_ascii(read_qualified_name(trim(written)).name);
}

// A constraint's mode now: SET CONSTRAINTS by name, then SET CONSTRAINTS ALL, then its
// declaration. Outside a transaction nothing waits.
template <class Constraint>
bool key_deferred(const TransactionState& transaction, const Constraint& key) {
    if (!key.deferrable || !transaction.in_transaction) return false;
    const auto named = transaction.constraint_deferred.find(to_lower_ascii(key.name));
    if (named != transaction.constraint_deferred.end()) return named->second;
    return transaction.all_constraints_deferred.value_or(key.initially_deferred);
}

bool is_unique_constraint(const IndexDef& index) {
    return index.is_key() && !index.definition.has_value();
}

// The DEFERRABLE unique constraint an owed check names, while it and its table stand.
const IndexDef* owing_key(const Engine& engine, const OwedKeyCheck& owed) {
    const std::vector<TableDef>& tables = engine.store().tables;
    if (owed.table >= tables.size() || !tables[owed.table].live) return nullptr;
    for (const IndexDef& index : engine.index_defs) {
        if (index.table == owed.table && index.name == owed.constraint && index.deferrable &&
            is_unique_constraint(index)) {
            return &index;
        }
    }
    return nullptr;
}

// PostgreSQL's words for a key two live rows share now: the first holder found and another.
std::optional<std::string> shared_key_violation(Engine& engine, const IndexDef& index,
                                                const OwedKeyCheck& owed) {
    const TableKeys keys = table_keys(engine, owed.table);
    const std::optional<std::size_t> first = keys.find_other(index.columns, owed.row, std::nullopt);
    if (!first || !keys.find_other(index.columns, owed.row, first)) return std::nullopt;
    return unique_violation(engine.store().tables[owed.table], index.name, index.columns,
                            owed.row);
}

// Runs the owed key checks whose constraints are no longer deferred (all of them with `all`),
// up to the first that fails; the others, and that one, stay owed.
std::optional<std::string> run_key_checks(Engine& engine, bool all) {
    std::vector<OwedKeyCheck>& owed = engine.transaction.deferred_key_checks;
    std::vector<OwedKeyCheck> still_owed;
    std::optional<std::string> found;
    for (OwedKeyCheck& check : owed) {
        const IndexDef* index = owing_key(engine, check);
        if (index == nullptr) continue;
        if (!found && (all || !key_deferred(engine.transaction, *index))) {
            found = shared_key_violation(engine, *index, check);
            if (!found) continue;
        }
        still_owed.push_back(std::move(check));
    }
    owed = std::move(still_owed);
    return found;
}

// PostgreSQL's words for a child row whose key has no parent.
std::optional<std::string> violation(Engine& engine, const ForeignKeyDef& fk) {
    std::optional<std::vector<Value>> orphan = dangling_row(engine, fk);
    if (!orphan) return std::nullopt;
    return missing_parent_violation(engine.store(), fk, *orphan);
}

bool live_key(const Engine& engine, const ForeignKeyDef& fk) {
    const std::vector<TableDef>& tables = engine.store().tables;
    return fk.child_table < tables.size() && fk.parent_table < tables.size() &&
           tables[fk.child_table].live && tables[fk.parent_table].live;
}

// Every foreign key of that name (names are per table, so several tables may share one).
std::vector<const ForeignKeyDef*> keys_named(const Engine& engine, std::string_view name) {
    std::vector<const ForeignKeyDef*> keys;
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        if (to_lower_ascii(fk.name) == name && live_key(engine, fk)) keys.push_back(&fk);
    }
    return keys;
}

// Whether every constraint of that name (foreign or unique) is deferrable; nothing when no
// constraint has that name.
std::optional<bool> named_constraints_deferrable(const Engine& engine, std::string_view name) {
    std::optional<bool> deferrable;
    const auto note = [&](bool each) { deferrable = deferrable.value_or(true) && each; };
    for (const ForeignKeyDef* fk : keys_named(engine, name)) note(fk->deferrable);
    const std::vector<TableDef>& tables = engine.store().tables;
    for (const IndexDef& index : engine.index_defs) {
        if (index.name == name && is_unique_constraint(index) && index.table < tables.size() &&
            tables[index.table].live) {
            note(index.deferrable);
        }
    }
    // A key marked on its column is never deferrable.
    for (const TableDef& table : tables) {
        if (!table.live) continue;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const ConstraintKind kind = table.columns[c].constraint_kind;
            if (kind != ConstraintKind::PrimaryKey && kind != ConstraintKind::Unique) continue;
            if (column_key_name(table, c, kind == ConstraintKind::PrimaryKey) == name) note(false);
        }
    }
    return deferrable;
}

QueryResult constraint_error(const std::string& name, const char* what, const char* sqlstate) {
    return QueryResult::error("constraint \"" + name + "\" " + what, sqlstate);
}

}  // namespace

bool defer_foreign_key_check(Engine& engine, const ForeignKeyDef& fk) {
    // A replayed transaction passed its checks at COMMIT; its rows come back in the order they
    // were written, which a deferred key allows to be child first.
    if (engine.replaying_log) return fk.deferrable;
    TransactionState& transaction = engine.transaction;
    if (!transaction.in_transaction || !key_deferred(transaction, fk)) return false;
    transaction.deferred_checks.insert(to_lower_ascii(fk.name));
    return true;
}

Status settle_key_checks(Engine& engine, std::vector<OwedKeyCheck> owed) {
    TransactionState& transaction = engine.transaction;
    for (OwedKeyCheck& check : owed) {
        if (Status within = engine.statement().budget.tick(); !within) return within;
        const IndexDef* index = owing_key(engine, check);
        if (index == nullptr) continue;
        if (key_deferred(transaction, *index)) {
            transaction.deferred_key_checks.push_back(std::move(check));
            continue;
        }
        if (std::optional<std::string> found = shared_key_violation(engine, *index, check)) {
            return Error{std::move(*found)};
        }
    }
    return ok_status();
}

std::optional<DeferredViolation> run_deferred_checks(Engine& engine, bool all) {
    if (std::optional<std::string> found = run_key_checks(engine, all)) {
        return DeferredViolation{std::move(*found), "23505"};
    }
    TransactionState& transaction = engine.transaction;
    for (auto owed = transaction.deferred_checks.begin(); owed != transaction.deferred_checks.end();) {
        bool still_deferred = false;
        for (const ForeignKeyDef* fk : keys_named(engine, *owed)) {
            if (!all && key_deferred(transaction, *fk)) {
                still_deferred = true;
                continue;
            }
            if (std::optional<std::string> found = violation(engine, *fk)) {
                return DeferredViolation{std::move(*found), "23503"};
            }
        }
        owed = still_deferred ? std::next(owed) : transaction.deferred_checks.erase(owed);
    }
    return std::nullopt;
}

QueryResult set_constraints(Engine& engine, std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';') text = trim(text.substr(0, text.size() - 1));
    const std::string upper = mask_upper(text);
    const std::optional<std::size_t> head = match_leading_words(upper, {"SET", "CONSTRAINTS"});
    const std::size_t last_blank = upper.find_last_of(" \t\r\n");
    const std::string_view mode = trim(std::string_view(upper).substr(last_blank + 1));
    if (!head || last_blank == std::string::npos || last_blank < *head ||
        (mode != "DEFERRED" && mode != "IMMEDIATE")) {
        return QueryResult::error("syntax error at or near \"CONSTRAINTS\"", "42601");
    }
    const bool deferred = mode == "DEFERRED";
    const std::string_view list = trim(text.substr(*head, last_blank - *head));
    if (list.empty()) return QueryResult::error("syntax error at or near \"" + std::string(mode) + "\"", "42601");
    TransactionState& transaction = engine.transaction;
    const bool all = iequals_ascii(list, "ALL");
    std::vector<std::string> names;
    for (std::string_view item : all ? std::vector<std::string_view>{} : split_top_level_commas(list)) {
        const std::string name = key_name(item);
        const std::optional<bool> deferrable = named_constraints_deferrable(engine, name);
        if (!deferrable) return constraint_error(name, "does not exist", "42704");
        if (!*deferrable) return constraint_error(name, "is not deferrable", "42809");
        names.push_back(name);
    }
    // Outside a transaction block PostgreSQL only warns once the names are checked: there is
    // nothing to set.
    if (!transaction.in_transaction) return QueryResult::command("SET CONSTRAINTS");
    if (all) {
        transaction.all_constraints_deferred = deferred;
        transaction.constraint_deferred.clear();
    }
    for (const std::string& name : names) transaction.constraint_deferred[name] = deferred;
    if (!deferred) {
        if (std::optional<DeferredViolation> found = run_deferred_checks(engine, false)) {
            return QueryResult::error(std::move(found->message), found->sqlstate);
        }
    }
    return QueryResult::command("SET CONSTRAINTS");
}

}  // namespace kivdb
