// Deferrable foreign keys: the mode of each key in the open transaction, SET CONSTRAINTS, and
// the checks run at COMMIT.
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
#include "state/engine.h"

namespace kivdb {

namespace {

std::string key_name(std::string_view written) {
    return to_lower_ascii(read_qualified_name(trim(written)).name);
}

// The key's mode now: SET CONSTRAINTS by name, then SET CONSTRAINTS ALL, then its declaration.
bool key_deferred(const TransactionState& transaction, const ForeignKeyDef& fk) {
    if (!fk.deferrable) return false;
    const auto named = transaction.constraint_deferred.find(to_lower_ascii(fk.name));
    if (named != transaction.constraint_deferred.end()) return named->second;
    return transaction.all_constraints_deferred.value_or(fk.initially_deferred);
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

// Every key of that name (names are per table, so several tables may share one).
std::vector<const ForeignKeyDef*> keys_named(const Engine& engine, std::string_view name) {
    std::vector<const ForeignKeyDef*> keys;
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        if (to_lower_ascii(fk.name) == name && live_key(engine, fk)) keys.push_back(&fk);
    }
    return keys;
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

std::optional<std::string> run_deferred_checks(Engine& engine, bool all) {
    TransactionState& transaction = engine.transaction;
    for (auto owed = transaction.deferred_checks.begin(); owed != transaction.deferred_checks.end();) {
        bool still_deferred = false;
        for (const ForeignKeyDef* fk : keys_named(engine, *owed)) {
            if (!all && key_deferred(transaction, *fk)) {
                still_deferred = true;
                continue;
            }
            if (std::optional<std::string> found = violation(engine, *fk)) return found;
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
    // Outside a transaction block PostgreSQL only warns: there is nothing to set.
    if (!transaction.in_transaction) return QueryResult::command("SET CONSTRAINTS");
    if (iequals_ascii(list, "ALL")) {
        transaction.all_constraints_deferred = deferred;
        transaction.constraint_deferred.clear();
    } else {
        std::vector<std::string> names;
        for (std::string_view item : split_top_level_commas(list)) {
            const std::string name = key_name(item);
            const std::vector<const ForeignKeyDef*> keys = keys_named(engine, name);
            if (keys.empty()) return constraint_error(name, "does not exist", "42704");
            for (const ForeignKeyDef* fk : keys) {
                if (!fk->deferrable) return constraint_error(name, "is not deferrable", "55000");
            }
            names.push_back(name);
        }
        for (const std::string& name : names) transaction.constraint_deferred[name] = deferred;
    }
    if (!deferred) {
        if (std::optional<std::string> found = run_deferred_checks(engine, false)) {
            return QueryResult::error(std::move(*found), "23503");
        }
    }
    return QueryResult::command("SET CONSTRAINTS");
}

}  // namespace kivdb
