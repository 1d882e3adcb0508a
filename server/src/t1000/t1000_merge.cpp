// The T1000 merge: a journal replayed as one master transaction.
#include "t1000/t1000_merge.h"

#include <optional>
#include <utility>

#include "core/text_util.h"
#include "main/log.h"
#include "persistence/engine_persistence.h"
#include "statement/execute_sql.h"

namespace qorkiv {

namespace {

constexpr std::size_t kLogCut = 80;

StatementOutcome merge_failure(const std::string& message) {
    return {kivdb::QueryResult::error("merge replay failed: " + message)};
}

// One journal entry on the master inside the merge's transaction: the serialization failure
// when it met another connection's change, its failure, or nothing.
std::optional<kivdb::QueryResult> replay_entry(kivdb::Engine& engine, const JournalEntry& entry,
                                               std::size_t at) {
    kivdb::QueryResult applied = apply_journal_entry(engine, entry);
    if (applied.ok) return std::nullopt;
    if (met_concurrent_change(applied)) return serialization_failure();
    log_err("[T1000-P4] merge_commit failed at journal[" + std::to_string(at) + "]: " +
            std::string(kivdb::truncate_utf8(entry.text, kLogCut)) + " — " + applied.message);
    return std::move(merge_failure(applied.message).result);
}

}  // namespace

StatementOutcome t1000_merge_commit(kivdb::EngineHandle& master, kivdb::SessionId session,
                                    const std::vector<JournalEntry>& journal) {
    auto guard = master.lock_database(session);
    if (!guard) return {lock_failure("merge lock failed: " + guard.error())};
    kivdb::Engine& engine = guard->engine();
    const std::uint64_t logged_before = kivdb::logged_through(engine);
    if (kivdb::QueryResult begun = kivdb::execute_sql(engine, "BEGIN"); !begun.ok) {
        return merge_failure(begun.message);
    }
    for (std::size_t i = 0; i < journal.size(); ++i) {
        std::optional<kivdb::QueryResult> refused = replay_entry(engine, journal[i], i);
        if (!refused) continue;
        (void)kivdb::execute_sql(engine, "ROLLBACK");
        return {std::move(*refused)};
    }
    if (breaks_reference(engine, journal)) {
        (void)kivdb::execute_sql(engine, "ROLLBACK");
        return {serialization_failure()};
    }
    StatementOutcome outcome{kivdb::execute_sql(engine, "COMMIT")};
    if (!outcome.result.ok) {
        if (engine.transaction.in_transaction) (void)kivdb::execute_sql(engine, "ROLLBACK");
        return merge_failure(outcome.result.message);
    }
    const std::uint64_t logged_after = kivdb::logged_through(engine);
    if (logged_after > logged_before) outcome.log_lsn = logged_after;
    return outcome;
}

}  // namespace qorkiv
