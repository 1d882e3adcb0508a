// The T1000 route: a connection's kernel, its journal and savepoint marks.
#include "t1000/t1000_kernel.h"

#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/keywords.h"
#include "core/session_control.h"
#include "core/text_util.h"
#include "dml/copy.h"
#include "dml/dml_handlers.h"
#include "dml/row_effects.h"
#include "dml/row_effects_record.h"
#include "main/guarded_run.h"
#include "main/log.h"
#include "main/statement_entry.h"
#include "plsql/routine_catalog.h"
#include "state/statement_context.h"
#include "statement/execute_sql.h"
#include "t1000/t1000_classify.h"
#include "t1000/t1000_merge.h"

namespace qorkiv {

namespace {

// Runs on the kernel as the connection's statement (its stop request and statement_timeout cut
// it); anything thrown is logged with `panic_line` before its message.
kivdb::QueryResult on_kernel(T1000Kernel& kernel, std::string_view sql,
                             const std::string& panic_line) {
    const kivdb::AskingSessionScope asking(kernel.engine->statement(), kernel.connection_id);
    return run_guarded([&] { return kivdb::execute_sql(*kernel.engine, sql); },
                       [&](std::string_view what) {
                           log_err(panic_line + std::string(what));
                           return internal_failure(what);
                       });
}

kivdb::QueryResult kernel_read(T1000Kernel& kernel, std::string_view sql) {
    return on_kernel(kernel, sql,
                     "[T1000] Panic in kernel #" + std::to_string(kernel.kernel_id) + " read: ");
}

kivdb::QueryResult kernel_write(T1000Kernel& kernel, std::string_view sql) {
    return on_kernel(kernel, sql, "[T1000-P4] Panic in kernel write: ");
}

// Applies a journal entry again on a new copy of the master. Where another connection changed
// its rows since, the copy keeps theirs: the COMMIT meets the same change and refuses.
void replay_on_kernel(T1000Kernel& kernel, const JournalEntry& entry) {
    (void)apply_journal_entry(*kernel.engine, entry);
}

// Copies the master into a kernel that has none; an open transaction is set up again on the
// copy from its journal and savepoints. Nothing when the copy cannot be taken.
std::optional<kivdb::QueryResult> ensure_engine(T1000Pool& pool, T1000Kernel& kernel) {
    if (kernel.engine) return std::nullopt;
    auto copy = pool.copy_master(kernel.connection_id);
    if (!copy) return lock_failure(copy.error());
    kernel.engine = std::move(*copy);
    kernel.snapshot_version = pool.snapshot_version();
    if (!kernel.in_transaction) return std::nullopt;
    for (const std::string& mode : kernel.modes) (void)kivdb::execute_sql(*kernel.engine, mode);
    std::size_t mark = 0;
    for (std::size_t i = 0; i <= kernel.journal.size(); ++i) {
        for (; mark < kernel.marks.size() && kernel.marks[mark].second == i; ++mark) {
            (void)kivdb::execute_sql(*kernel.engine, "SAVEPOINT " + kernel.marks[mark].first);
        }
        if (i < kernel.journal.size()) replay_on_kernel(kernel, kernel.journal[i]);
    }
    return std::nullopt;
}

// The last savepoint of that name, or the marks' size.
std::size_t find_mark(const T1000Kernel& kernel, std::string_view name) {
    for (std::size_t i = kernel.marks.size(); i-- > 0;) {
        if (kivdb::iequals_ascii(kernel.marks[i].first, name)) return i;
    }
    return kernel.marks.size();
}

void end_transaction(T1000Kernel& kernel) {
    kernel.in_transaction = false;
    kernel.holds_master = false;
    kernel.on_master = false;
    kernel.aborted = false;
    kernel.journal.clear();
    kernel.marks.clear();
    kernel.modes.clear();
}

// Opens the session's master transaction with the open transaction's modes, unless its locking
// reads already did; the master's refusal when it refuses one.
std::optional<StatementOutcome> begin_on_master(T1000Kernel& kernel, const MasterRoute& master) {
    if (kernel.holds_master) return std::nullopt;
    for (const std::string& mode : kernel.modes) {
        StatementOutcome begun = master(mode);
        if (!begun.result.ok) return begun;
        kernel.holds_master = true;
    }
    return std::nullopt;
}

// Where every sequence of the engine stands, the SERIAL columns' counters included: a statement
// that changes this drew a value.
std::vector<std::int64_t> sequence_positions(const kivdb::Engine& engine) {
    std::vector<std::int64_t> positions;
    for (const kivdb::SequenceDef& sequence : engine.sequences) {
        positions.push_back(sequence.last_value);
        positions.push_back(sequence.is_called ? 1 : 0);
    }
    for (const kivdb::TableDef& table : engine.store().tables) {
        for (const kivdb::ColumnDef& column : table.columns) {
            positions.push_back(static_cast<std::int64_t>(column.next_serial));
        }
    }
    return positions;
}

// Whether the statement calls a stored function or procedure, or a package's member, that the
// engine holds: such a call may write. Names are read from the recognition copy (literals and
// comments blanked) as words followed by "(".
bool calls_stored_routine(const kivdb::Engine& engine, std::string_view sql) {
    const kivdb::PlCatalog& catalog = engine.plsql;
    if (catalog.routines.empty() && catalog.packages.empty()) return false;
    const std::string u = kivdb::recognition_copy(sql);
    const auto is_name = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
               c == '.' || c == '"';
    };
    for (std::size_t at = 0; at < u.size();) {
        if (!is_name(u[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < u.size() && is_name(u[at])) ++at;
        std::size_t next = at;
        while (next < u.size() && std::isspace(static_cast<unsigned char>(u[next])) != 0) ++next;
        if (next >= u.size() || u[next] != '(') continue;
        std::string name = kivdb::to_lower_ascii(std::string_view(u).substr(start, at - start));
        std::erase(name, '"');
        const std::size_t dot = name.rfind('.');
        const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
        const std::string first = name.substr(0, name.find('.'));
        if (catalog.routines.contains(last) || catalog.routines.contains(name) ||
            catalog.packages.contains(first)) {
            return true;
        }
    }
    return false;
}

// A moved transaction whose journal the master could not apply: the master's transaction is
// rolled back, and the connection's stays open, aborted, until it ends. Answers 40001 when
// another connection changed the journal's rows since the kernel's copy, else the failure.
StatementOutcome refuse_moved(T1000Kernel& kernel, const MasterRoute& master,
                              const kivdb::QueryResult& failed) {
    (void)master("ROLLBACK");
    end_transaction(kernel);
    kernel.in_transaction = true;
    StatementOutcome refused{met_concurrent_change(failed) ? serialization_failure() : failed};
    refused.transaction_open = true;
    refused.transaction_lost = true;
    return refused;
}

// Runs `run` on the master in the session's transaction there, as a COPY of the other engines
// runs; its outcome says what became of the transaction.
template <class Run>
StatementOutcome in_master_transaction(T1000Pool& pool, const T1000Kernel& kernel, Run&& run) {
    auto guard = pool.master().lock_database(kernel.connection_id);
    if (!guard) return {lock_failure(guard.error())};
    kivdb::Engine& engine = guard->engine();
    StatementOutcome outcome;
    {
        const kivdb::AskingSessionScope asking(engine.statement(), kernel.connection_id);
        outcome.result = run(engine);
    }
    outcome.ran = true;
    outcome.transaction_open = engine.transaction.in_transaction;
    outcome.transaction_lost = outcome.transaction_open && engine.transaction.aborted();
    return outcome;
}

// Opens the session's master transaction (unless its locking reads already did) and applies the
// journal there with its savepoints, so that the transaction goes on on the master as in the
// other modes. Answers the first failure; the master's transaction is then rolled back and the
// connection's stays aborted until it ends (40001 when another connection changed the journal's
// rows since the kernel's copy).
std::optional<StatementOutcome> move_to_master(T1000Pool& pool, T1000Kernel& kernel,
                                               const MasterRoute& master) {
    kernel.engine.reset();
    if (std::optional<StatementOutcome> refused = begin_on_master(kernel, master)) return refused;
    kernel.on_master = true;
    std::vector<JournalEntry> journal = std::move(kernel.journal);
    std::vector<std::pair<std::string, std::size_t>> marks = std::move(kernel.marks);
    kernel.journal.clear();
    kernel.marks.clear();
    std::size_t mark = 0;
    for (std::size_t i = 0; i <= journal.size(); ++i) {
        for (; mark < marks.size() && marks[mark].second == i; ++mark) {
            StatementOutcome saved = master("SAVEPOINT " + marks[mark].first);
            if (!saved.result.ok) return saved;
        }
        if (i == journal.size()) break;
        StatementOutcome applied = in_master_transaction(pool, kernel, [&](kivdb::Engine& engine) {
            return apply_journal_entry(engine, journal[i]);
        });
        if (!applied.result.ok) return refuse_moved(kernel, master, applied.result);
    }
    return std::nullopt;
}

// A statement of a transaction that moved to the master.
StatementOutcome on_master(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                           T1000Class cls, const MasterRoute& master) {
    ++kernel.queries;
    StatementOutcome outcome = master(sql);
    if (cls == T1000Class::DataChange && outcome.result.ok) ++kernel.writes;
    if (cls == T1000Class::Schema && outcome.result.ok) pool.resnapshot();
    if (cls == T1000Class::Commit || cls == T1000Class::Rollback) end_transaction(kernel);
    return outcome;
}

// A statement of the open transaction: how it runs on the kernel, and on the master once the
// transaction has moved there.
struct TransactionStep {
    std::string_view text;
    bool is_write = false;
    std::function<kivdb::QueryResult()> on_kernel;
    std::function<StatementOutcome()> on_master;
};

// Runs a statement of the open transaction on the kernel and journals what it did to rows (a
// data change, a COPY, a read calling a routine that writes, the triggers they fire), so that
// COMMIT applies those rows as they were written here; a statement that changed no row is not
// journalled. A statement that drew from a sequence, or did more than change rows, moves the
// transaction to the master and runs there. What the kernel cannot answer (a catalog only the
// master holds), the master may, when it changed nothing and was not stopped.
StatementOutcome run_in_transaction(T1000Pool& pool, T1000Kernel& kernel,
                                    const TransactionStep& step, const MasterRoute& master) {
    ++kernel.queries;
    const std::vector<std::int64_t> before = sequence_positions(*kernel.engine);
    const kivdb::EffectsBaseline baseline = kivdb::effects_baseline(*kernel.engine);
    kivdb::QueryResult result = step.on_kernel();
    std::optional<kivdb::RowEffects> effects;
    if (result.ok) effects = kivdb::capture_row_effects(*kernel.engine, baseline);
    if (sequence_positions(*kernel.engine) != before || (result.ok && !effects)) {
        if (std::optional<StatementOutcome> refused = move_to_master(pool, kernel, master)) {
            return std::move(*refused);
        }
        if (step.is_write) ++kernel.writes;
        return step.on_master();
    }
    const bool wrote = effects && !effects->tables.empty();
    if (!result.ok && !step.is_write && !kivdb::stop_sqlstate(result.message)) {
        return step.on_master();
    }
    if (step.is_write || wrote) ++kernel.writes;
    if (wrote) {
        std::string record = kivdb::encode_row_effects(*effects);
        kernel.journal.push_back({std::string(step.text), std::move(*effects), std::move(record)});
    }
    return {std::move(result)};
}

// A statement of the open transaction given as text.
StatementOutcome statement_in_transaction(T1000Pool& pool, T1000Kernel& kernel,
                                          std::string_view sql, const MasterRoute& master,
                                          bool is_write) {
    TransactionStep step;
    step.text = sql;
    step.is_write = is_write;
    step.on_kernel = [&] { return kernel_write(kernel, sql); };
    step.on_master = [&] { return master(sql); };
    return run_in_transaction(pool, kernel, step, master);
}

// After a statement the master ran outside a transaction the kernel is copied again before its
// next use, whether the statement succeeded or not: one that failed may still have changed the
// master, as a CALL whose procedure committed before it was cut or raised, or an INSERT refused
// after it drew from a sequence. The connection then reads what any new connection reads.
void forget_master_copy(T1000Kernel& kernel) { kernel.engine.reset(); }

StatementOutcome data_change(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                             const MasterRoute& master) {
    if (kernel.in_transaction) return statement_in_transaction(pool, kernel, sql, master, true);
    ++kernel.queries;
    StatementOutcome outcome = master(sql);
    if (outcome.result.ok) ++kernel.writes;
    forget_master_copy(kernel);
    return outcome;
}

// A read outside a transaction: on the kernel, unless it calls a stored routine, which may
// write (then the master runs it, as any write outside a transaction).
StatementOutcome read_alone(T1000Kernel& kernel, std::string_view sql, const MasterRoute& master) {
    ++kernel.queries;
    if (calls_stored_routine(*kernel.engine, sql)) {
        StatementOutcome outcome = master(sql);
        forget_master_copy(kernel);
        return outcome;
    }
    kivdb::QueryResult result = kernel_read(kernel, sql);
    // What the kernel cannot answer, the master may; a statement stopped on the kernel is not
    // run again.
    if (!result.ok && !kivdb::stop_sqlstate(result.message)) return master(sql);
    return {std::move(result)};
}

// COMMIT with writes: the journal goes to the master as one transaction (or nothing of it, with
// 40001 when another connection changed its rows, or took its keys, since the kernel's copy).
// Either way the kernel is copied again before its next use: after a failure its writes are
// gone, after a success the connection reads them beside what other connections committed.
StatementOutcome merge(T1000Pool& pool, T1000Kernel& kernel) {
    StatementOutcome merged =
        t1000_merge_commit(pool.master(), kernel.connection_id, kernel.journal);
    end_transaction(kernel);
    kernel.engine.reset();
    if (merged.result.ok || merged.result.sqlstate == serialization_failure().sqlstate) {
        return merged;
    }
    return {kivdb::QueryResult::error("COMMIT failed: " + merged.result.message,
                                      merged.result.sqlstate)};
}

// SELECT ... FOR UPDATE / FOR SHARE inside a transaction runs on the master, in the session's
// own master transaction, as in the other modes: it waits for another session's transaction
// and then holds the writers off until this one ends, so a read-modify-write cannot lose
// another session's update. The kernel is copied again afterwards, so that the transaction's
// next statements see what the locking read saw. Outside a transaction it only reads.
StatementOutcome locking_read(T1000Kernel& kernel, std::string_view sql,
                              const MasterRoute& master) {
    ++kernel.queries;
    if (!kernel.in_transaction) return master(sql);
    if (std::optional<StatementOutcome> refused = begin_on_master(kernel, master)) {
        return std::move(*refused);
    }
    StatementOutcome outcome = master(sql);
    kernel.engine.reset();
    return outcome;
}

// The end of a transaction whose writes were journalled nowhere but whose locking reads hold
// the master's transaction: the master's transaction ends with the same word.
StatementOutcome end_on_master(T1000Kernel& kernel, std::string_view sql,
                               const MasterRoute& master) {
    ++kernel.queries;
    StatementOutcome outcome = master(sql);
    end_transaction(kernel);
    kernel.engine.reset();
    return outcome;
}

StatementOutcome transaction_word(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                                  T1000Class cls, const MasterRoute& master) {
    if (cls == T1000Class::Commit && kernel.in_transaction && !kernel.journal.empty()) {
        ++kernel.queries;
        return merge(pool, kernel);
    }
    if ((cls == T1000Class::Commit || cls == T1000Class::Rollback) && kernel.holds_master) {
        return end_on_master(kernel, sql, master);
    }
    if (std::optional<kivdb::QueryResult> failed = ensure_engine(pool, kernel)) {
        return {std::move(*failed)};
    }
    ++kernel.queries;
    const bool was_open = kernel.in_transaction;
    kivdb::QueryResult result = kernel_write(kernel, sql);
    const std::string_view name = t1000_savepoint_name(sql, cls);
    switch (cls) {
        case T1000Class::Begin:
            // A BEGIN cut short may have opened the copy's transaction: the copy is dropped, so
            // that the connection, told no transaction is open, starts the next one afresh.
            if (!result.ok && !was_open) kernel.engine.reset();
            // A BEGIN inside an open transaction changes nothing, as on the engine.
            if (result.ok && !was_open) {
                end_transaction(kernel);
                kernel.in_transaction = true;
                kernel.modes.emplace_back(sql);
            }
            break;
        case T1000Class::Commit:
        case T1000Class::Rollback:
            end_transaction(kernel);
            break;
        case T1000Class::RollbackTo:
            if (const std::size_t at = find_mark(kernel, name);
                result.ok && at < kernel.marks.size()) {
                kernel.journal.resize(kernel.marks[at].second);
                kernel.marks.resize(at + 1);
            }
            break;
        case T1000Class::Savepoint:
            if (result.ok && was_open) kernel.marks.emplace_back(name, kernel.journal.size());
            break;
        case T1000Class::Release:
            if (const std::size_t at = find_mark(kernel, name); result.ok) kernel.marks.resize(at);
            break;
        default:
            break;
    }
    return {std::move(result)};
}

// SET TRANSACTION: outside a transaction the master answers it; inside one it sets the mode on
// the kernel and, when the session holds one, on the master's transaction, and is kept for a
// new copy of either.
StatementOutcome transaction_mode(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                                  const MasterRoute& master) {
    if (!kernel.in_transaction) return master(sql);
    if (std::optional<kivdb::QueryResult> failed = ensure_engine(pool, kernel)) {
        return {std::move(*failed)};
    }
    ++kernel.queries;
    kivdb::QueryResult result = kernel_write(kernel, sql);
    if (!result.ok) return {std::move(result)};
    kernel.modes.emplace_back(sql);
    if (kernel.holds_master) return master(sql);
    return {std::move(result)};
}

// A statement stopped inside the transaction (cancelled, timed out) aborts it, as PostgreSQL's
// does, wherever it ran: the kernel's copy is undone, the session's transaction answers 25P02
// until it ends, and nothing of the journal reaches the master.
void abort_if_stopped(T1000Pool& pool, T1000Kernel& kernel, const kivdb::QueryResult& result) {
    if (result.ok || !kernel.in_transaction || kernel.on_master) return;
    if (!kivdb::stop_sqlstate(result.message)) return;
    if (ensure_engine(pool, kernel)) return;
    kivdb::abort_transaction(*kernel.engine);
}

// A schema statement inside a transaction moves the transaction to the master, as a sequence
// draw does: it is undone with the rest of the transaction, as on the other engines.
StatementOutcome schema_in_transaction(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                                       const MasterRoute& master) {
    if (std::optional<StatementOutcome> refused = move_to_master(pool, kernel, master)) {
        return std::move(*refused);
    }
    return on_master(pool, kernel, sql, T1000Class::Schema, master);
}

StatementOutcome route(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql, T1000Class cls,
                       const MasterRoute& master) {
    if (kernel.on_master) return on_master(pool, kernel, sql, cls, master);
    switch (cls) {
        case T1000Class::KernelRead:
        case T1000Class::MasterRead: {
            // Inside a transaction a read that may write (every kernel read, and a master read
            // calling a stored routine) runs on the kernel, so that what it writes is the
            // transaction's; a master read calling none runs on the master.
            if (cls == T1000Class::MasterRead && !kernel.in_transaction) {
                ++kernel.queries;
                // A routine it calls may write on the master: the connection reads that next.
                const bool may_write = kernel.engine && calls_stored_routine(*kernel.engine, sql);
                StatementOutcome outcome = master(sql);
                if (may_write) forget_master_copy(kernel);
                return outcome;
            }
            if (std::optional<kivdb::QueryResult> failed = ensure_engine(pool, kernel)) {
                return {std::move(*failed)};
            }
            if (!kernel.in_transaction) return read_alone(kernel, sql, master);
            if (cls == T1000Class::MasterRead && !calls_stored_routine(*kernel.engine, sql)) {
                ++kernel.queries;
                return master(sql);
            }
            return statement_in_transaction(pool, kernel, sql, master, false);
        }
        case T1000Class::LockingRead:
            return locking_read(kernel, sql, master);
        case T1000Class::DataChange:
            if (kernel.in_transaction) {
                if (std::optional<kivdb::QueryResult> failed = ensure_engine(pool, kernel)) {
                    return {std::move(*failed)};
                }
            }
            return data_change(pool, kernel, sql, master);
        case T1000Class::Setting:
            return master(sql);
        case T1000Class::TransactionMode:
            return transaction_mode(pool, kernel, sql, master);
        case T1000Class::Schema: {
            if (kernel.in_transaction) return schema_in_transaction(pool, kernel, sql, master);
            StatementOutcome outcome = master(sql);
            if (outcome.result.ok) pool.resnapshot();
            forget_master_copy(kernel);
            return outcome;
        }
        default:
            return transaction_word(pool, kernel, sql, cls, master);
    }
}

// Whether a statement of an aborted transaction runs on its road all the same: on the master
// a moved transaction answers for itself, and a kernel's copy, aborted with its savepoints
// kept, takes the transaction back up at a ROLLBACK TO.
bool runs_when_aborted(const T1000Kernel& kernel, T1000Class cls) {
    return kernel.on_master || (cls == T1000Class::RollbackTo && !kernel.holds_master);
}

// A statement of an aborted transaction. Its end rolls back the session's transaction on the
// master too, when it holds one; the kernel, whose copy of the transaction is aborted as well,
// is copied again before its next use.
StatementOutcome in_aborted_transaction(T1000Kernel& kernel, T1000Class cls,
                                        const MasterRoute& master) {
    if (cls != T1000Class::Commit && cls != T1000Class::Rollback) {
        return {kivdb::aborted_transaction_failure()};
    }
    ++kernel.queries;
    StatementOutcome ended;
    if (kernel.holds_master) ended = master("ROLLBACK");
    ended.result = kivdb::QueryResult::command("ROLLBACK", 0);
    end_transaction(kernel);
    kernel.engine.reset();
    return ended;
}

// Whether the statement left the open transaction aborted: on the master (a cut wait, a stopped
// statement) or on the kernel (a stopped statement).
bool left_aborted(const T1000Kernel& kernel, const StatementOutcome& outcome) {
    if (!kernel.in_transaction) return false;
    return outcome.transaction_lost || (kernel.engine && kernel.engine->transaction.aborted());
}

// The session's master transaction is the route's only while the route knows of it (its
// locking reads, or a moved transaction). One it does not know of was opened by a statement cut
// after the master began it and before the route noted it (a BEGIN, or a journal's replay, while
// the transaction moved): left open it would answer the session's next writes 25P02, and fail
// its next COMMIT, while the session is told it is idle. It holds nothing of the transaction
// (the kernel's copy does, aborted by the cut), so it is rolled back at once.
void drop_unknown_master_transaction(T1000Pool& pool, const T1000Kernel& kernel) {
    if (kernel.holds_master || kernel.on_master) return;
    rollback_session_transaction(pool.master(), kernel.connection_id);
}

// What every statement of the route leaves: no master transaction the route does not know of,
// and the open transaction aborted when the statement was stopped or aborted it.
void settle_statement(T1000Pool& pool, T1000Kernel& kernel, const StatementOutcome& outcome) {
    drop_unknown_master_transaction(pool, kernel);
    abort_if_stopped(pool, kernel, outcome.result);
    kernel.aborted = left_aborted(kernel, outcome);
}

}  // namespace

std::unique_ptr<T1000Kernel> t1000_solidify(T1000Pool& pool, std::uint64_t connection_id) {
    auto kernel = std::make_unique<T1000Kernel>();
    kernel->kernel_id = pool.solidify();
    kernel->connection_id = connection_id;
    kernel->created = std::chrono::steady_clock::now();
    kernel->snapshot_version = pool.snapshot_version();
    log_err("[T1000] Kernel #" + std::to_string(kernel->kernel_id) +
            " solidified (lazy) for connection " + std::to_string(connection_id) + " — snapshot v" +
            std::to_string(kernel->snapshot_version));
    return kernel;
}

StatementOutcome t1000_statement(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                                 const MasterRoute& master) {
    try {
        const T1000Class cls = classify_t1000(sql);
        if (kernel.aborted && !runs_when_aborted(kernel, cls)) {
            StatementOutcome ended = in_aborted_transaction(kernel, cls, master);
            drop_unknown_master_transaction(pool, kernel);
            return ended;
        }
        StatementOutcome outcome = route(pool, kernel, sql, cls, master);
        settle_statement(pool, kernel, outcome);
        return outcome;
    } catch (const std::bad_alloc&) {
        kernel.engine.reset();
        return {kivdb::QueryResult::error("out of memory", "53200")};
    }
}

bool t1000_copies_on_kernel(const T1000Kernel& kernel) {
    return kernel.in_transaction && !kernel.on_master;
}

kivdb::QueryResult t1000_check_copy_target(T1000Pool& pool, T1000Kernel& kernel,
                                           const kivdb::CopyStatement& copy) {
    if (kernel.aborted) return kivdb::aborted_transaction_failure();
    if (std::optional<kivdb::QueryResult> failed = ensure_engine(pool, kernel)) return *failed;
    const kivdb::AskingSessionScope asking(kernel.engine->statement(), kernel.connection_id);
    if (kivdb::Status target = kivdb::check_copy_from_target(*kernel.engine, copy); !target) {
        return kivdb::QueryResult::error(target.error());
    }
    return kivdb::QueryResult::command("COPY");
}

StatementOutcome t1000_copy_rows(T1000Pool& pool, T1000Kernel& kernel, std::string_view sql,
                                 const kivdb::CopyStatement& copy, std::string_view data,
                                 const MasterRoute& master) {
    try {
        if (kernel.aborted) return {kivdb::aborted_transaction_failure()};
        if (std::optional<kivdb::QueryResult> failed = ensure_engine(pool, kernel)) {
            return {std::move(*failed)};
        }
        const auto load = [&](kivdb::Engine& engine) {
            return run_guarded([&] { return kivdb::copy_from_client(engine, copy, data); },
                               [&](std::string_view what) {
                                   log_err("[T1000-P4] Panic in kernel COPY: " + std::string(what));
                                   return internal_failure(what);
                               });
        };
        TransactionStep step;
        step.text = sql;
        step.is_write = true;
        step.on_kernel = [&] {
            const kivdb::AskingSessionScope asking(kernel.engine->statement(),
                                                   kernel.connection_id);
            return load(*kernel.engine);
        };
        step.on_master = [&] { return in_master_transaction(pool, kernel, load); };
        StatementOutcome outcome = run_in_transaction(pool, kernel, step, master);
        settle_statement(pool, kernel, outcome);
        return outcome;
    } catch (const std::bad_alloc&) {
        kernel.engine.reset();
        return {kivdb::QueryResult::error("out of memory", "53200")};
    }
}

kivdb::Result<kivdb::CopyOutData> t1000_copy_out(T1000Pool& pool, T1000Kernel& kernel,
                                                 const kivdb::CopyStatement& copy) {
    using Rendered = kivdb::Result<kivdb::CopyOutData>;
    try {
        if (kernel.aborted) return Rendered(kivdb::Error{kivdb::aborted_transaction_failure().message});
        if (std::optional<kivdb::QueryResult> failed = ensure_engine(pool, kernel)) {
            return Rendered(kivdb::Error{failed->message});
        }
        ++kernel.queries;
        const kivdb::AskingSessionScope asking(kernel.engine->statement(), kernel.connection_id);
        return run_guarded([&] { return kivdb::copy_to_client(*kernel.engine, copy); },
                           [&](std::string_view what) {
                               log_err("[T1000] Panic in kernel COPY TO: " + std::string(what));
                               return Rendered(kivdb::Error{internal_failure_text(what)});
                           });
    } catch (const std::bad_alloc&) {
        kernel.engine.reset();
        return Rendered(kivdb::Error{"out of memory"});
    }
}

void t1000_after_copy(T1000Pool& pool, T1000Kernel& kernel) {
    // A COPY loaded on the kernel is the open transaction's: the master has not changed.
    if (t1000_copies_on_kernel(kernel)) return;
    pool.resnapshot();
    kernel.engine.reset();
    ++kernel.writes;
}

void t1000_evaporate(T1000Pool& pool, const T1000Kernel& kernel) {
    const auto alive = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - kernel.created)
                           .count();
    log_err("[T1000] Kernel #" + std::to_string(kernel.kernel_id) + " evaporating — " +
            std::to_string(kernel.queries) + " queries, " + std::to_string(kernel.writes) +
            " writes, alive " + std::to_string(alive) + "ms");
    pool.evaporate();
    if (kernel.writes > 0) pool.resnapshot();
}

}  // namespace qorkiv
