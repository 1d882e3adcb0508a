// FLASHBACK TABLE name TO ...: every dead row slot of the table that compaction has not yet
// removed is live again. It is a write: the revived rows pass the table's checks (a key that is
// live again refuses the statement, nothing revived), they join the session's transaction and
// its undo, and the log records them by value (queued for COMMIT inside a transaction), because
// a checkpoint taken after their DELETE holds no dead slots to revive on replay.
#include <map>
#include <string>
#include <vector>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/row_journal.h"
#include "dml/row_validation.h"
#include "dml/value_input.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

constexpr std::string_view kPrefix = "FLASHBACK TABLE ";
// The log record's form: the revived rows after this marker, read only by replay.
constexpr std::string_view kRowsMarker = " TO REVIVED ROWS ";

// The row as a tuple of literals, as the log record writes it.
std::string row_tuple(const RowSlot& row) {
    std::string tuple = "(";
    for (std::size_t c = 0; c < row.width(); ++c) {
        if (c != 0) tuple += ", ";
        tuple += sql_literal(row.value(c));
    }
    return tuple + ")";
}

const RowSlot& slot(const Engine& engine, std::size_t table, std::size_t row) {
    return static_cast<const RowList&>(engine.store().rows[table])[row];
}

// Makes the dead row live and counts it, journalled so that ROLLBACK takes it away again.
void revive(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row) {
    TableStore& store = engine.store();
    store.rows[table][row].live = true;
    ++store.tables[table].live_rows;
    engine.key_indexes.row_revived(store, table, row);
    journal.revived(table, row);
}

// Revives the dead rows of `table`, each checked against the live rows (those revived before
// it included), and gives their tuples. Fails with the first violation; the caller reverts.
Result<std::vector<std::string>> revive_dead_rows(Engine& engine, RowJournal& journal,
                                                  std::size_t table) {
    const TableChecks checks = table_checks(engine, table);
    std::vector<std::string> tuples;
    for (std::size_t row = 0; row < engine.store().rows[table].size(); ++row) {
        if (slot(engine, table, row).live) continue;
        const std::vector<Value> values = slot(engine, table, row).copy_values();
        if (auto violation = validate_row(engine, table, values, std::nullopt, checks)) {
            return Error{*violation};
        }
        revive(engine, journal, table, row);
        tuples.push_back(row_tuple(slot(engine, table, row)));
    }
    return tuples;
}

// Replay of a logged FLASHBACK: each recorded row revives a dead slot of equal values when the
// log still made one (no checkpoint came between its DELETE and the FLASHBACK), else comes back
// as a new row.
QueryResult replay_revived_rows(Engine& engine, std::size_t table, std::string_view rows) {
    std::multimap<std::string, std::size_t> dead;
    for (std::size_t row = 0; row < engine.store().rows[table].size(); ++row) {
        if (!slot(engine, table, row).live) dead.emplace(row_tuple(slot(engine, table, row)), row);
    }
    RowJournal journal{engine};
    std::uint64_t revived = 0;
    const std::string name = engine.store().tables[table].name;
    for (std::string_view tuple : split_top_level_commas(rows)) {
        tuple = trim(tuple);
        if (tuple.empty()) continue;
        if (auto it = dead.find(std::string(tuple)); it != dead.end()) {
            revive(engine, journal, table, it->second);
            dead.erase(it);
        } else {
            QueryResult added = run_nested_statement(
                engine, "INSERT INTO " + quoted_identifier(name) + " VALUES " + std::string(tuple));
            if (!added.ok) {
                journal.revert();
                return added;
            }
        }
        ++revived;
    }
    return QueryResult::command(
        "FLASHBACK — " + std::to_string(revived) + " rows restored in '" + name + "'", revived);
}

}  // namespace

QueryResult flashback_table_to_timestamp(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    if (!starts_with(upper, kPrefix)) {
        return QueryResult::error(
            "Unsupported FLASHBACK syntax. Use: FLASHBACK TABLE name TO TIMESTAMP 'date'");
    }
    const std::size_t to = upper.find(" TO ", kPrefix.size());
    if (to == std::string::npos) return QueryResult::error("FLASHBACK: missing TO");
    const std::string name(trim(text.substr(kPrefix.size(), to - kPrefix.size())));
    const std::optional<std::size_t> table = find_table_index(engine.store(), name);
    if (!table) return QueryResult::error("Table '" + name + "' not found");
    if (engine.replaying_log && upper.compare(to, kRowsMarker.size(), kRowsMarker) == 0) {
        return replay_revived_rows(engine, *table, text.substr(to + kRowsMarker.size()));
    }
    RowJournal journal{engine};
    Result<std::vector<std::string>> revived = revive_dead_rows(engine, journal, *table);
    if (!revived) {
        journal.revert();
        return QueryResult::error(revived.error());
    }
    if (!revived->empty()) {
        std::string record = std::string(kPrefix) + name + std::string(kRowsMarker);
        for (std::size_t i = 0; i < revived->size(); ++i) {
            record += (i == 0 ? "" : ", ") + (*revived)[i];
        }
        if (Status logged = record_statement(engine, record, /*queue_in_transaction=*/true);
            !logged) {
            journal.revert();
            return QueryResult::error("WAL write failed: " + logged.error() +
                                      " — operation aborted");
        }
    }
    return QueryResult::command(
        "FLASHBACK — " + std::to_string(revived->size()) + " rows restored in '" + name + "'",
        revived->size());
}

}  // namespace kivdb
