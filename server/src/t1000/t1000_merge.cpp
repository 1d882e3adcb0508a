// The T1000 merge: a journal replayed as one master transaction.
#include "t1000/t1000_merge.h"

#include <optional>
#include <utility>

#include "core/session_control.h"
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

// The answer when the merge could not take the master, having changed nothing. A stop the
// client asked for (a cancel, its statement_timeout, the end of its session) answers as that
// stop. Any other refusal (the wait for the writers holding the master ran past the lock
// timeout or the session's lock_timeout, or closed a cycle of waits) is this optimistic
// transaction meeting other writers, which a client retries as the serialization failure.
kivdb::QueryResult lock_refusal(const std::string& error) {
    const std::string message = "merge lock failed: " + error;
    const std::optional<std::string_view> stopped = kivdb::stop_sqlstate(error);
    if (stopped && *stopped != kivdb::kLockNotAvailable) {
        return kivdb::QueryResult::error(message, std::string(*stopped));
    }
    return kivdb::QueryResult::error(message, serialization_failure().sqlstate);
}

}  // namespace

StatementOutcome t1000_merge_commit(kivdb::EngineHandle& master, kivdb::SessionId session,
                                    const std::vector<JournalEntry>& journal) {
    auto guard = master.lock_database(session);
    if (!guard) return {lock_refusal(guard.error())};
    if (!guard->deadlock().empty()) return {lock_refusal(guard->deadlock())};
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
    if (breaks_reference(engine, journal) || shares_deferrable_key(engine, journal)) {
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
