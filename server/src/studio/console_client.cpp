// The engine as one console request sees it.
#include "studio/console_client.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "dml/read_view.h"
#include "main/guarded_run.h"
#include "main/statement_entry.h"
#include "persistence/engine_persistence.h"
#include "statement/execute_sql.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// The console's request as a client of the engine: registered while it runs, and any
// transaction its statements leave open rolled back when it ends (a request is a connection).
class ConsoleConnection {
  public:
    ConsoleConnection(StudioContext& context, std::string_view peer)
        : context_(context), id_(context.registry->register_connection(std::string(peer))) {}
    ~ConsoleConnection() {
        try {
            rollback_session_transaction(*context_.engine, id_);
        } catch (...) {
            // Nobody is left to tell; the owner check of the next statement reports it.
        }
        context_.registry->remove(id_);
    }
    ConsoleConnection(const ConsoleConnection&) = delete;
    ConsoleConnection& operator=(const ConsoleConnection&) = delete;
    kivdb::SessionId id() const { return id_; }

  private:
    StudioContext& context_;
    kivdb::SessionId id_;
};

}  // namespace

kivdb::QueryResult execute_console_statement(kivdb::Engine& engine, std::string_view sql) {
    return run_guarded([&] { return kivdb::execute_sql(engine, sql); }, internal_failure);
}

ConsoleOutcome run_as_console_client(StudioContext& context, std::string_view peer,
                                     const std::function<void(kivdb::Engine&)>& work) {
    ConsoleConnection connection(context, peer);
    std::uint64_t log_lsn = 0;
    ConsoleOutcome failure;
    {
        auto guard = context.engine->lock_database(connection.id());
        if (!guard) return {ConsoleFailure::Lock, guard.error()};
        kivdb::Engine& engine = guard->engine();
        const std::uint64_t logged_before = kivdb::logged_through(engine);
        failure = run_guarded(
            [&] {
                work(engine);
                return ConsoleOutcome{};
            },
            [](std::string_view what) {
                return ConsoleOutcome{ConsoleFailure::Internal, internal_failure_text(what)};
            });
        if (kivdb::logged_through(engine) > logged_before) {
            log_lsn = undurable_through(*context.engine, engine);
        }
    }
    // Acknowledged changes are on disk: wait for the log, without the engine lock.
    if (kivdb::Status durable = wait_for_log(*context.engine, log_lsn); !durable) {
        return {ConsoleFailure::Log, durable.error()};
    }
    return failure;
}

ConsoleOutcome read_committed_state(kivdb::EngineHandle& handle,
                                    const std::function<void(const kivdb::Engine&)>& work) {
    const auto guarded = [&](const kivdb::Engine& engine) {
        return run_guarded(
            [&] {
                work(engine);
                return ConsoleOutcome{};
            },
            [](std::string_view what) {
                return ConsoleOutcome{ConsoleFailure::Internal, internal_failure_text(what)};
            });
    };
    kivdb::Result<std::shared_ptr<kivdb::Engine>> view = kivdb::committed_read_view(handle);
    if (!view) return {ConsoleFailure::Lock, view.error()};
    if (*view) return guarded(**view);
    auto guard = handle.lock_database();
    if (!guard) return {ConsoleFailure::Lock, guard.error()};
    guard->keep_read_view();  // only reads
    return guarded(guard->engine());
}

ConsoleOutcome read_committed_state(StudioContext& context,
                                    const std::function<void(const kivdb::Engine&)>& work) {
    return read_committed_state(*context.engine, work);
}

std::string console_failure_reply(const ConsoleOutcome& outcome) {
    if (outcome.failure == ConsoleFailure::Lock) {
        return json_reply(500, R"({"error":"Database lock failed"})");
    }
    return json_reply(500, R"({"error":)" + studio_json_quote(outcome.message) + "}");
}

namespace {

// A console statement's own road to the engine, once speed mode has passed it on: a read on
// the last committed state without the engine lock when it can be, else the statement under
// the lock as the connection's own; `ran` is false only when the lock could not be taken.
StatementOutcome run_console_plain(StudioContext& context, kivdb::SessionId session,
                                   std::string_view sql) {
    return run_guarded(
        [&] {
            if (std::optional<kivdb::QueryResult> read =
                    run_committed_read(*context.engine, session, sql)) {
                StatementOutcome outcome{std::move(*read)};
                outcome.ran = true;
                return outcome;
            }
            return run_session_statement(*context.engine, session, sql);
        },
        [](std::string_view what) {
            StatementOutcome outcome{internal_failure(what)};
            outcome.ran = true;
            return outcome;
        });
}

}  // namespace

ConsoleStatements run_console_statements(StudioContext& context, std::string_view peer,
                                         const std::vector<std::string_view>& statements) {
    // Each statement goes through the statement entry as a PostgreSQL session's does, so speed
    // mode answers here as there; its commands and routed reads must be taken before the engine
    // lock, so every statement takes the lock on its own.
    ConsoleConnection connection(context, peer);
    ConsoleStatements outcome;
    outcome.last = kivdb::QueryResult::command("EMPTY");
    std::uint64_t log_lsn = 0;
    for (const std::string_view sql : statements) {
        bool locked_out = false;
        StatementOutcome ran = enter_statement(context.speed.get(), connection.id(), sql, [&] {
            StatementOutcome plain = run_console_plain(context, connection.id(), sql);
            locked_out = !plain.ran;
            return plain;
        });
        wait_requested_sleep(ran, *context.registry, connection.id());
        log_lsn = std::max(log_lsn, ran.log_lsn);
        outcome.last = std::move(ran.result);
        outcome.steps.push_back({sql, outcome.last.ok, outcome.last.message,
                                 outcome.last.has_rows ? 0 : outcome.last.affected,
                                 context.engine->in_transaction(connection.id())});
        if (locked_out) outcome.outcome = {ConsoleFailure::Lock, outcome.last.message};
        if (!outcome.last.ok) break;
    }
    for (std::size_t i = outcome.steps.size(); i < statements.size(); ++i) {
        outcome.steps.push_back({statements[i], false, "", 0, false, /*ran=*/false});
    }
    outcome.left_open = context.engine->in_transaction(connection.id());
    // What ran before a failure is acknowledged too: its changes are on disk before the reply.
    if (kivdb::Status durable = wait_for_log(*context.engine, log_lsn);
        !durable && outcome.outcome.ok()) {
        outcome.outcome = {ConsoleFailure::Log, durable.error()};
        outcome.last = kivdb::QueryResult::error(durable.error());
    }
    return outcome;
}

ConsoleStatements run_console_statement(StudioContext& context, std::string_view peer,
                                        std::string_view sql) {
    return run_console_statements(context, peer, {sql});
}

}  // namespace qorkiv
