// The simple query cycle: one 'Q' message, its statements routed to the engine one by one.
#include "pg/simple_query.h"

#include <chrono>
#include <new>
#include <optional>
#include <utility>

#include "core/scanners.h"
#include "core/secret_redaction.h"
#include "core/statement_history.h"
#include "core/tag_warning.h"
#include "core/text_encoding.h"
#include "core/text_util.h"
#include "dml/copy.h"
#include "dml/dml_handlers.h"
#include "kivpump/pg_channel.h"
#include "main/guarded_run.h"
#include "main/log.h"
#include "main/routing_key.h"
#include "main/statement_entry.h"
#include "pg/backend_messages.h"
#include "pg/copy_in.h"
#include "pg/copy_out.h"
#include "pg/deferred_begin.h"
#include "pg/idle_timeout.h"
#include "pg/message_transaction.h"
#include "pg/script_splitter.h"
#include "pg/secret_redaction.h"
#include "pg/sending_watch.h"
#include "pg/session_zone.h"
#include "pg/statement_batch.h"
#include "state/engine.h"
#include "statement/error_position.h"
#include "t1000/t1000_kernel.h"

namespace qorkiv {

namespace {

constexpr std::size_t kRegistryCut = 200;
constexpr std::size_t kLogCut = 80;

// Runs the statement through the statement entry, after `opening` when one is given; anything
// thrown becomes "INTERNAL: ...".
StatementOutcome execute_caught(std::string_view statement, StatementSource source,
                                kivdb::SessionId session, const SessionContext& context,
                                std::string_view opening = {}) {
    const auto run = [&]() -> StatementOutcome {
        try {
            return run_session_statement(*context.engine, session, statement,
                                         kivdb::TransactionWait::Wait, opening, LogLead::Here);
        } catch (const std::bad_alloc&) {
            // The engine answers running out of memory inside a statement itself; this is the
            // rest of the way (taking the lock, the outcome), where no statement changed anything.
            return {kivdb::QueryResult::error("out of memory", "53200")};
        }
    };
    const std::string_view site =
        source == StatementSource::SimpleQuery ? "execute_sql" : "extended query";
    return run_guarded(run, [&](std::string_view what) -> StatementOutcome {
        return {statement_panic(site, statement, what)};
    });
}

// A T1000 kernel's statement is recorded from this many milliseconds on, without a log line.
constexpr std::uint64_t kT1000SlowMs = 100;

void check_slow(std::string_view statement, std::chrono::steady_clock::time_point start,
                const SessionState& state, const SessionContext& context) {
    const std::uint64_t elapsed = elapsed_ms(start);
    const std::string shown = redact_secrets(statement);
    if (!record_when_slow(shown, elapsed, context.settings->slow_query_threshold_ms, state,
                          context)) {
        return;
    }
    log_err("[SLOW] " + std::to_string(elapsed) + "ms — " +
            std::string(kivdb::truncate_utf8(shown, kLogCut)));
}

// The session owns the engine's transaction from the statement that opened it until it closes;
// ReadyForQuery says E while the engine holds it aborted.
void note_transaction(const StatementOutcome& outcome, SessionState& state) {
    if (outcome.opened_transaction) {
        state.owns_transaction = true;
    } else if (!outcome.transaction_open) {
        state.owns_transaction = false;
    }
    if (state.owns_transaction && outcome.transaction_open) {
        state.transaction_failed = outcome.transaction_lost;
    }
}

// A row statement that names a table goes to a ZEPHARINE worker.
bool is_routable(std::string_view statement) {
    if (kivdb::extract_statement_table(statement).empty()) return false;
    const bool row_statement = kivdb::istarts_with_ascii(statement, "DELETE") ||
                               kivdb::istarts_with_ascii(statement, "INSERT") ||
                               kivdb::istarts_with_ascii(statement, "SELECT") ||
                               kivdb::istarts_with_ascii(statement, "UPDATE") ||
                               kivdb::istarts_with_ascii(statement, "WITH ");
    return row_statement && routing_table_name(statement).has_value();
}

// Another session's transaction holding the whole engine is waited out on the session's own
// thread, before the statement takes a worker; a worker refused for rows other transactions hold
// hands the statement back, and it waits for them on the session's own thread: a worker waiting
// could hold up the holders' next statements.
StatementOutcome execute_on_worker(std::string_view statement, StatementSource source,
                                   kivdb::SessionId session, const SessionContext& context) {
    kivdb::EngineHandle& engine = *context.engine;
    const std::size_t worker = routing_hash(statement) % context.zepharine->workers();
    if (kivdb::Status turn = engine.await_transaction_turn(session); !turn) {
        return {lock_failure(turn.error())};
    }
    StatementOutcome outcome = context.zepharine->execute(statement, worker, session);
    if (!outcome.turn_refused) return outcome;
    return execute_caught(statement, source, session, context);
}

// A session inside its own transaction runs its statements on its own thread: they may wait for
// rows other transactions hold, which would hold up a worker shared with other sessions.
// A read of any other session runs on the committed state before any routing: it waits for no
// transaction and no worker.
StatementOutcome execute_plain(std::string_view statement, StatementSource source,
                               kivdb::SessionId session, const SessionContext& context) {
    const bool owns_transaction = context.engine->in_transaction(session);
    if (!owns_transaction) {
        if (std::optional<kivdb::QueryResult> read =
                run_committed_read(*context.engine, session, statement)) {
            return {std::move(*read)};
        }
    }
    if (context.zepharine && !owns_transaction && is_routable(statement)) {
        return execute_on_worker(statement, source, session, context);
    }
    return execute_caught(statement, source, session, context);
}

// Speed mode's commands and the reads its workers answer come first; the rest runs as above.
StatementOutcome execute_routed(std::string_view statement, StatementSource source,
                                kivdb::SessionId session, const SessionContext& context) {
    return enter_statement(context.speed.get(), session, statement,
                           [&] { return execute_plain(statement, source, session, context); });
}

// A PostgreSQL connection's statement while T1000 runs: on its kernel, or on the master by the
// route the other engines take.
MasterRoute t1000_master_route(StatementSource source, const SessionState& state,
                               const SessionContext& context) {
    const kivdb::SessionId session = state.connection_id;
    return [source, session, &context](std::string_view sql) {
        return execute_routed(sql, source, session, context);
    };
}

StatementOutcome execute_t1000(std::string_view statement, StatementSource source,
                               SessionState& state, const SessionContext& context) {
    if (!state.t1000) state.t1000 = t1000_solidify(*context.t1000, state.connection_id);
    return t1000_statement(*context.t1000, *state.t1000, statement,
                           t1000_master_route(source, state, context));
}

// The session's T1000 kernel takes a COPY FROM STDIN's rows while its transaction is open there;
// what the session tells the client of its transaction follows the kernel's.
std::optional<CopyRowsTarget> t1000_copy_target(std::string_view statement, SessionState& state,
                                                const SessionContext& context) {
    if (!context.t1000 || !state.t1000 || !t1000_copies_on_kernel(*state.t1000)) {
        return std::nullopt;
    }
    CopyRowsTarget target;
    target.check = [&state, &context](const kivdb::CopyStatement& copy) {
        kivdb::QueryResult checked = t1000_check_copy_target(*context.t1000, *state.t1000, copy);
        state.transaction_failed = state.t1000->aborted;
        return checked;
    };
    target.load = [statement, &state, &context](const kivdb::CopyStatement& copy,
                                                std::string_view data) {
        StatementOutcome outcome =
            t1000_copy_rows(*context.t1000, *state.t1000, statement, copy, data,
                            t1000_master_route(StatementSource::SimpleQuery, state, context));
        state.owns_transaction = state.t1000->in_transaction;
        state.transaction_failed = state.t1000->aborted;
        return std::move(outcome.result);
    };
    return target;
}

// The transaction words a session answers itself: a plain BEGIN outside a transaction is held
// back, and a plain COMMIT or ROLLBACK of a held-back transaction that never ran a statement
// ends it; outside any transaction one ends nothing, as on the engine, with PostgreSQL's warning.
// A held-back transaction whose first statement's wait was cut short is aborted with nothing in
// the engine: the session answers its statements itself until it ends.
std::optional<kivdb::QueryResult> answer_held_back(std::string_view statement, SessionState& state,
                                                   const SessionContext& context) {
    if (state.begin_deferred && !state.transaction_failed) {
        if (std::optional<kivdb::QueryResult> set = apply_held_back_set_transaction(
                statement, state.deferred_begin, state.held_back_queried)) {
            // As any error inside a transaction, the refusal aborts it.
            state.transaction_failed = !set->ok;
            return set;
        }
        if (std::optional<kivdb::QueryResult> shown =
                show_held_back_mode(statement, state.deferred_begin)) {
            return shown;
        }
    }
    if (state.begin_deferred || !state.owns_transaction) {
        const std::optional<std::string_view> end = plain_transaction_end(statement);
        if (end && (state.begin_deferred || !context.engine->in_transaction(state.connection_id))) {
            const bool was_held = state.begin_deferred;
            const bool failed = was_held && state.transaction_failed;
            state.begin_deferred = false;
            state.owns_transaction = false;
            if (failed) return kivdb::QueryResult::command("ROLLBACK", 0);
            return kivdb::QueryResult::command(
                was_held ? std::string(*end)
                         : kivdb::tag_with_warning(*end, kivdb::kNoTransactionWarning),
                0);
        }
        if (state.begin_deferred) {
            if (state.transaction_failed) return kivdb::aborted_transaction_failure();
            return std::nullopt;
        }
    }
    if (state.owns_transaction || !state.may_defer_begin || state.udp_session_id != 0) {
        return std::nullopt;
    }
    std::optional<std::string> begin = held_back_begin_text(statement);
    if (!begin) return std::nullopt;
    state.deferred_begin = std::move(*begin);
    state.held_back_queried = false;
    state.begin_deferred = true;
    state.owns_transaction = true;
    return kivdb::QueryResult::command(std::string(begin_tag(statement)), 0);
}

// The first statement after a held-back BEGIN opens the engine's transaction under the same
// lock hold, on the session's own thread like every statement of a transaction's owner. Until
// one runs (another session's transaction outlasting the lock timeout), the BEGIN stays held;
// speed mode's commands take no part in a transaction and leave it held too.
StatementOutcome execute_opening(std::string_view statement, StatementSource source,
                                 SessionState& state, const SessionContext& context) {
    const kivdb::SessionId session = state.connection_id;
    return enter_statement(context.speed.get(), session, statement, [&]() -> StatementOutcome {
        // A read holds nothing: it runs on the committed state and the BEGIN stays held.
        if (std::optional<kivdb::QueryResult> read =
                run_committed_read(*context.engine, session, statement)) {
            state.held_back_queried = true;
            // As any failed statement in a transaction block (a cut one too), a failed read
            // leaves the transaction aborted.
            if (!read->ok) state.transaction_failed = true;
            return {std::move(*read)};
        }
        StatementOutcome outcome =
            execute_caught(statement, source, session, context, state.deferred_begin);
        if (outcome.ran) state.begin_deferred = false;
        // The transaction the statement was to open is aborted before it began.
        if (outcome.wait_cut) state.transaction_failed = true;
        return outcome;
    });
}

// Counts one client statement in the instance's record: the history of its text, the
// execute and parse counts, and the commit or rollback it made.
void record_statement(std::string_view shown, std::uint64_t text_hash,
                      std::chrono::steady_clock::time_point start, const kivdb::QueryResult& result,
                      SessionState& state, const SessionContext& context) {
    if (!context.instance) return;
    kivdb::StatementHistory& history = context.instance->statements;
    if (!state.history_journal) state.history_journal = history.open_journal();
    const std::uint64_t rows = result.has_rows ? result.rows.size() : result.affected;
    history.record(*state.history_journal, shown, text_hash, start,
                   std::chrono::steady_clock::now(), rows);
    kivdb::SystemCounters& counters = context.instance->counters;
    counters.add(kivdb::SystemStat::ExecuteCount);
    counters.add(kivdb::SystemStat::ParseCount);
    if (result.ok && result.message == "COMMIT") counters.add(kivdb::SystemStat::UserCommits);
    if (result.ok && result.message == "ROLLBACK") counters.add(kivdb::SystemStat::UserRollbacks);
}

// COPY to or from the client runs its sub-protocol on the session's stream; false when the
// session must end. In a batch it is noted and timed with the batch.
bool run_client_copy(std::string_view statement, const kivdb::CopyStatement& copy,
                     const StatementBatch& batch, SessionState& state,
                     const SessionContext& context, SessionIo& io) {
    const std::string shown = redact_secrets(statement);
    const std::uint64_t text_hash = kivdb::statement_text_hash(kivdb::trim(shown));
    kivdb::SessionRegistry::Entry* entry = session_registry_entry(state, context);
    if (entry) {
        kivdb::SessionRegistry::set_current_query(*entry, kivdb::truncate_utf8(shown, kRegistryCut),
                                                  kivdb::sql_id_from_hash(text_hash));
    }
    const auto start = std::chrono::steady_clock::now();
    bool go_on = false;
    if (copy.direction == kivdb::CopyDirection::From) {
        const std::optional<CopyRowsTarget> kernel = t1000_copy_target(statement, state, context);
        go_on = run_copy_in(copy, io, state, context, kernel ? &*kernel : nullptr);
    } else {
        go_on = run_copy_out(copy, io, state, context);
    }
    if (!batch.active()) check_slow(statement, start, state, context);
    record_statement(shown, text_hash, start, kivdb::QueryResult::command("COPY"), state, context);
    // A batch's session stays active until its last statement.
    if (entry && !batch.active()) kivdb::SessionRegistry::set_idle(*entry, state.owns_transaction);
    return go_on;
}

// A read of a batch answered ahead on the committed state stands for the committed read the
// session's road would have run: the batch takes one only where the road would run that read.
StatementOutcome execute_engine_road(std::string_view statement, StatementSource source,
                                     SessionState& state, const SessionContext& context,
                                     BatchTurn* batch) {
    if (batch && batch->answered) {
        StatementOutcome outcome{*std::exchange(batch->answered, std::nullopt)};
        if (context.speed) context.speed->after_plain(statement, outcome.result);
        return outcome;
    }
    return state.begin_deferred ? execute_opening(statement, source, state, context)
                                : execute_routed(statement, source, state.connection_id, context);
}

// The statement through the session's road: an idle-timeout answer, T1000, a held-back
// transaction word, or the engine. A statement of a batch has no slow check of its own.
PendingStatement run_on_road(std::string_view statement, StatementSource source,
                             SessionState& state, const SessionContext& context,
                             std::chrono::steady_clock::time_point start, BatchTurn* batch) {
    if (std::optional<kivdb::QueryResult> answer =
            answer_idle_timeout(statement, state.idle_in_transaction_timeout_ms,
                                context.settings->idle_in_transaction_session_timeout_ms)) {
        return {std::move(*answer)};
    }
    if (context.t1000) {
        StatementOutcome outcome = execute_t1000(statement, source, state, context);
        record_when_slow(redact_secrets(statement), elapsed_ms(start), kT1000SlowMs, state,
                         context);
        state.owns_transaction = state.t1000->in_transaction;
        state.transaction_failed = state.t1000->aborted;
        return {std::move(outcome.result), outcome.log_lsn};
    }
    if (std::optional<kivdb::QueryResult> answer = answer_held_back(statement, state, context)) {
        return {std::move(*answer)};
    }
    StatementOutcome outcome = execute_engine_road(statement, source, state, context, batch);
    wait_requested_sleep(outcome, *context.registry, state.connection_id);
    if (!batch) check_slow(statement, start, state, context);
    if (!state.begin_deferred) note_transaction(outcome, state);
    return {std::move(outcome.result), outcome.log_lsn};
}

// PostgreSQL's lexer reads the ";" that ends a statement, so a statement cut short before it
// fails at or near that ";" (psql sends it), where the engine, which never sees it, answers at
// end of input. The ";"'s byte offset in `text`, when that is the case.
std::optional<std::size_t> cut_short_before_semicolon(std::string_view text,
                                                      std::string_view statement,
                                                      const kivdb::QueryResult& result) {
    if (result.message != "syntax error at end of input") return std::nullopt;
    std::size_t at = static_cast<std::size_t>(statement.data() - text.data()) + statement.size();
    while (const std::size_t blank = kivdb::whitespace_length_at(text, at)) at += blank;
    if (at >= text.size() || text[at] != ';') return std::nullopt;
    return at;
}

// The result once its log records are on disk; the failure of the flush instead.
kivdb::QueryResult acknowledged(PendingStatement pending, const SessionContext& context) {
    if (kivdb::Status durable = wait_for_log(*context.engine, pending.log_lsn); !durable) {
        return kivdb::QueryResult::error(durable.error());
    }
    return std::move(pending.result);
}

// Once the session's transaction has ended, its cursors without HOLD close and its time zone
// setting is kept or taken back.
void after_transaction_end(const kivdb::QueryResult& result, SessionState& state) {
    if (state.owns_transaction) return;
    state.transaction_failed = false;
    if (!state.cursors.empty()) state.cursors.end_transaction();
    end_zone_transaction(state.time_zone, result);
}

// The error of a failed statement. A position counts from the start of the whole query text, as
// the client sent it.
void append_statement_error(std::string_view text, std::string_view statement,
                            const kivdb::QueryResult& result, std::string& out) {
    if (std::optional<std::size_t> semicolon =
            cut_short_before_semicolon(text, statement, result)) {
        const auto position = static_cast<std::uint32_t>(
            kivdb::utf8_char_count(std::string_view(text).substr(0, *semicolon)) + 1);
        append_error_response(out, sqlstate_of(result), "syntax error at or near \";\"", position);
        return;
    }
    std::uint32_t position = kivdb::error_position(statement, result.message);
    if (position != 0) {
        const auto before = static_cast<std::size_t>(statement.data() - text.data());
        position += static_cast<std::uint32_t>(
            kivdb::utf8_char_count(std::string_view(text).substr(0, before)));
    }
    append_error_response(out, sqlstate_of(result), result.message, position);
}

}  // namespace

PendingStatement run_statement_pending(const ScriptStatement& read, StatementSource source,
                                       SessionState& state, const SessionContext& context,
                                       BatchTurn* batch) {
    const std::string_view statement = read.text;
    const kivdb::ShownStatement shown_statement(statement, read.may_hold_secret);
    const std::string_view shown = shown_statement.text();
    // One hash for the registry and the history: a batch of many rows is hashed once.
    const std::uint64_t text_hash = kivdb::statement_text_hash(kivdb::trim(shown));
    // The session shows the statement it runs from its start, a batch's too.
    kivdb::SessionRegistry::Entry* entry = session_registry_entry(state, context);
    if (entry) {
        kivdb::SessionRegistry::set_current_query(*entry, kivdb::truncate_utf8(shown, kRegistryCut),
                                                  kivdb::sql_id_from_hash(text_hash));
    }
    const auto start = std::chrono::steady_clock::now();
    // Its statement_timeout counts from here, lock waits included.
    kivdb::SessionRegistry::Entry* registered = session_registry_entry(state, context);
    if (registered) registered->control.mark_statement_start(start);
    PendingStatement pending = run_on_road(statement, source, state, context, start, batch);
    if (registered) registered->control.mark_statement_end();
    record_statement(shown, text_hash, start, pending.result, state, context);
    // A batch's session stays active until its last statement.
    if (entry && !batch) kivdb::SessionRegistry::set_idle(*entry, state.owns_transaction);
    return pending;
}

// A cursor statement is answered by the session's cursors, which run their pages through the
// same road; every answer waits for its log records to be on disk.
kivdb::QueryResult run_statement(const ScriptStatement& statement, StatementSource source,
                                 SessionState& state, const SessionContext& context,
                                 BatchTurn* batch) {
    const auto run = [&](const ScriptStatement& read) {
        return acknowledged(run_statement_pending(read, source, state, context, batch), context);
    };
    // A cursor's own queries were never read by the splitter.
    std::optional<kivdb::QueryResult> answer =
        state.cursors.answer(statement.text, state.owns_transaction,
                             [&](std::string_view sql) { return run(ScriptStatement{sql}); });
    kivdb::QueryResult result = answer ? std::move(*answer) : run(statement);
    after_transaction_end(result, state);
    return result;
}

kivdb::QueryResult run_transaction_word(std::string_view word, SessionState& state,
                                        const SessionContext& context) {
    kivdb::QueryResult result =
        acknowledged(run_on_road(word, StatementSource::SimpleQuery, state, context,
                                 std::chrono::steady_clock::now(), nullptr),
                     context);
    after_transaction_end(result, state);
    return result;
}

// Also before a COPY, which runs under locks of its own (it does not run when this fails).
std::optional<kivdb::QueryResult> open_held_back(SessionState& state,
                                                 const SessionContext& context) {
    if (!state.begin_deferred) return std::nullopt;
    if (state.transaction_failed) return kivdb::aborted_transaction_failure();
    StatementOutcome outcome = execute_caught(state.deferred_begin, StatementSource::SimpleQuery,
                                              state.connection_id, context);
    if (!outcome.ran || !outcome.result.ok) return std::move(outcome.result);
    state.begin_deferred = false;
    note_transaction(outcome, state);
    return std::nullopt;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

bool record_when_slow(std::string_view shown, std::uint64_t elapsed_ms, std::uint64_t threshold_ms,
                      const SessionState& state, const SessionContext& context) {
    if (elapsed_ms < threshold_ms) return false;
    context.history->record_query_history(
        QueryRecord{std::string(kivdb::truncate_utf8(shown, kRegistryCut)), state.peer, elapsed_ms,
                    unix_seconds_now()});
    return true;
}

kivdb::SessionRegistry::Entry* session_registry_entry(SessionState& state,
                                                      const SessionContext& context) {
    if (!state.registry_entry) state.registry_entry = context.registry->entry(state.connection_id);
    return state.registry_entry.get();
}

void abort_after_cut(SessionState& state, const SessionContext& context) {
    // A T1000 kernel keeps its transaction to itself, as after any failed statement.
    if (!state.owns_transaction || state.transaction_failed || context.t1000) return;
    if (state.begin_deferred) {
        state.transaction_failed = true;
        return;
    }
    state.transaction_failed = abort_session_transaction(*context.engine, state.connection_id);
}

char transaction_status(const SessionState& state) {
    if (!state.owns_transaction) return kIdle;
    return state.transaction_failed ? kInFailedTransaction : kInTransaction;
}

bool run_simple_query(std::string_view body, SessionState& state, const SessionContext& context,
                      SessionIo& io) {
    if (answer_kivpump_query(body, state, context)) return true;
    const std::string_view text = body.substr(0, body.find('\0'));
    // A text that is not UTF-8 is refused whole: no statement of it runs.
    if (std::optional<std::string> refused = kivdb::invalid_utf8_message(text)) {
        state.output += encode_result_text(kivdb::QueryResult::error(std::move(*refused)));
        append_ready_for_query(state.output, transaction_status(state));
        return true;
    }
    const auto statements = read_sql_script(kivdb::trim(text));
    // A text of blanks and semicolons holds no statement: PostgreSQL answers it as empty.
    if (statements.empty()) append_empty_query_response(state.output);
    // The last row set that was streamed out, kept until ReadyForQuery is sent.
    kivdb::QueryResult sent_rows = kivdb::QueryResult::command("");
    StatementBatch batch(statements, state, context);
    MessageTransaction transaction(statements, state, context);
    bool failed = false;
    for (std::size_t index = 0; index < statements.size() && !failed; ++index) {
        const std::string_view statement = statements[index].text;
        std::optional<kivdb::QueryResult> answered = transaction.before(statement);
        std::optional<kivdb::CopyStatement> copy = kivdb::client_copy_statement(statement);
        if (copy && !answered) {
            // COPY TO reads: a held-back BEGIN stays held, as for any read.
            const bool reads = copy->direction == kivdb::CopyDirection::To;
            answered = reads ? std::nullopt : open_held_back(state, context);
        }
        if (copy && !answered) {
            const bool go_on = run_client_copy(statement, *copy, batch, state, context, io);
            if (state.t1000) t1000_after_copy(*context.t1000, *state.t1000);
            if (!go_on) return false;
            continue;
        }
        const auto began = std::chrono::steady_clock::now();
        kivdb::QueryResult result = answered ? std::move(*answered) : batch.run(index);
        transaction.after(result);
        if (!result.ok) {
            // The rest of the message is skipped, as PostgreSQL skips it.
            append_statement_error(text, statement, result, state.output);
            transaction.failed();
            failed = true;
            continue;
        }
        // A large row set goes out as it is encoded, so the client reads while we write; its
        // rows are freed only once the client has its answer.
        // Between its pieces the statement's stop request and statement_timeout are heard.
        bool streamed = false;
        bool sent = true;
        std::optional<kivdb::QueryResult> cut;
        {
            const SendingWatch watch(session_registry_entry(state, context), began);
            append_result(state.output, result, false, [&](std::string& out) {
                streamed = true;
                sent = io.stream.write_all(out);
                out.clear();
                if (sent) cut = watch.cut();
                return sent && !cut;
            });
        }
        if (!sent) return false;
        if (streamed) sent_rows = std::move(result);
        if (cut) {
            append_error_response(state.output, sqlstate_of(*cut), cut->message, 0);
            transaction.failed();
            abort_after_cut(state, context);
            failed = true;
            // A terminated session hears its FATAL and closes.
            if (sqlstate_of(*cut) == kivdb::kAdminShutdown) return false;
        }
    }
    if (!failed) {
        if (std::optional<kivdb::QueryResult> refused = transaction.finish()) {
            append_error_response(state.output, sqlstate_of(*refused), refused->message, 0);
        }
    }
    batch.finish();
    append_zone_report(state.output, state.time_zone);
    append_ready_for_query(state.output, transaction_status(state));
    if (sent_rows.rows.empty()) return true;
    const bool written = io.stream.write_all(state.output);
    state.output.clear();
    return written;
}

}  // namespace qorkiv
