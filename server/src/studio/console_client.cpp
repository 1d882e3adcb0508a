// The engine as one console request sees it.
#include "studio/console_client.h"

#include <optional>

#include "dml/read_view.h"
#include "main/guarded_run.h"
#include "main/statement_entry.h"
#include "persistence/engine_persistence.h"
#include "pg/pg_session.h"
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

ConsoleOutcome read_committed_state(StudioContext& context,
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
    if (context.engine->any_transaction_open()) {
        kivdb::Result<std::shared_ptr<kivdb::Engine>> view =
            kivdb::committed_read_view(*context.engine);
        if (!view) return {ConsoleFailure::Lock, view.error()};
        if (*view) return guarded(**view);
    }
    auto guard = context.engine->lock_database();
    if (!guard) return {ConsoleFailure::Lock, guard.error()};
    guard->keep_read_view();  // only reads
    return guarded(guard->engine());
}

std::string console_failure_reply(const ConsoleOutcome& outcome) {
    if (outcome.failure == ConsoleFailure::Lock) {
        return json_reply(500, R"({"error":"Database lock failed"})");
    }
    return json_reply(500, R"({"error":)" + studio_json_quote(outcome.message) + "}");
}

namespace {

// The result `run` gives under the lock, or the lock's or the log's failure instead.
ConsoleStatements run_for_result(StudioContext& context, std::string_view peer,
                                 const std::function<kivdb::QueryResult(kivdb::Engine&)>& run) {
    ConsoleStatements outcome;
    outcome.outcome = run_as_console_client(
        context, peer, [&](kivdb::Engine& engine) { outcome.last = run(engine); });
    if (!outcome.outcome.ok()) outcome.last = kivdb::QueryResult::error(outcome.outcome.message);
    return outcome;
}

}  // namespace

ConsoleStatements run_console_statements(StudioContext& context, std::string_view peer,
                                         const std::vector<std::string>& statements) {
    // The leading statements that change nothing read the last committed state without the
    // engine lock, so another session's open transaction never holds them up; the first one
    // that must take the engine's road takes it with the rest.
    ConsoleStatements outcome;
    std::size_t next = 0;
    {
        ConsoleConnection reader(context, peer);
        for (; next < statements.size(); ++next) {
            std::optional<kivdb::QueryResult> read = run_guarded(
                [&] { return run_committed_read(*context.engine, reader.id(), statements[next]); },
                [](std::string_view what) {
                    return std::optional<kivdb::QueryResult>(internal_failure(what));
                });
            if (!read) break;
            outcome.last = std::move(*read);
            if (!outcome.last.ok) return outcome;
        }
    }
    if (next == statements.size() && next > 0) return outcome;
    return run_for_result(context, peer, [&](kivdb::Engine& engine) {
        kivdb::QueryResult last = execute_console_statement(engine, "");
        for (std::size_t i = next; i < statements.size(); ++i) {
            last = execute_console_statement(engine, statements[i]);
            if (!last.ok) break;
        }
        return last;
    });
}

ConsoleStatements run_console_statement(StudioContext& context, std::string_view peer,
                                        std::string_view sql) {
    return run_console_statements(context, peer, {std::string(sql)});
}

}  // namespace qorkiv
