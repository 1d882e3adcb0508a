// KIVPUMP SESSION START/END, bundle queries and SACK write-out on a PostgreSQL connection.
#include "kivpump/pg_channel.h"

#include <memory>
#include <string>
#include <utility>

#include "core/text_util.h"
#include "kivpump/bundle_format.h"
#include "kivpump/bundle_ingest.h"
#include "pg/backend_messages.h"
#include "pg/statement_batch.h"

namespace qorkiv {

namespace {

// The connection's statement road for its datagrams. The listener runs them on its own thread,
// so they get a state of their own that speaks for the same engine session.
SessionScriptRunner datagram_runner(const SessionState& state, const SessionContext& context) {
    auto datagram_state = std::make_shared<SessionState>();
    datagram_state->connection_id = state.connection_id;
    datagram_state->peer = state.peer;
    datagram_state->may_defer_begin = false;
    return [datagram_state, context](std::span<const ScriptStatement> statements) {
        return run_statement_script(statements, *datagram_state, context);
    };
}

// A connection holds one channel session: a second START replaces the first.
kivdb::QueryResult open_udp_session(SessionState& state, const SessionContext& context) {
    // The datagrams join the connection's transaction: a BEGIN held back must be open first.
    if (std::optional<kivdb::QueryResult> refused = open_held_back(state, context)) {
        return std::move(*refused);
    }
    close_udp_session(state, context);
    if (!state.sacks) state.sacks = std::make_shared<SackQueue>();
    auto id = context.udp_sessions->open(datagram_runner(state, context), state.sacks, state.peer);
    if (!id) {
        return kivdb::QueryResult::error("could not open a KIVPUMP session: " + id.error(),
                                         "XX000");
    }
    state.udp_session_id = *id;
    return kivdb::QueryResult::command("KIVPUMP SESSION " + std::to_string(*id) + " UDP " +
                                       std::to_string(context.kivpump.udp_port));
}

kivdb::QueryResult end_udp_session(SessionState& state, const SessionContext& context) {
    const std::uint32_t id = state.udp_session_id;
    close_udp_session(state, context);
    return kivdb::QueryResult::command("KIVPUMP SESSION " + std::to_string(id) + " CLOSED");
}

kivdb::QueryResult store_bundle(std::string_view body, SessionState& state,
                                const SessionContext& context) {
    if (!body.empty() && body.back() == '\0') body.remove_suffix(1);
    const SessionStatementRunner run = [&state, &context](std::string_view sql) {
        return run_statement(ScriptStatement{sql}, StatementSource::SimpleQuery, state, context);
    };
    return ingest_bundle(body, context.kivpump.bundles_enabled, run).result;
}

// The query text without blanks around it or the semicolons clients end statements with.
std::string_view statement_text(std::string_view body) {
    std::string_view text = kivdb::trim(body.substr(0, body.find('\0')));
    while (!text.empty() && text.back() == ';')
        text = kivdb::trim_end(text.substr(0, text.size() - 1));
    return text;
}

std::optional<kivdb::QueryResult> kivpump_answer(std::string_view body, SessionState& state,
                                                 const SessionContext& context) {
    const std::string_view text = statement_text(body);
    if (kivdb::iequals_ascii(text, "KIVPUMP SESSION END") && state.udp_session_id != 0) {
        return end_udp_session(state, context);
    }
    if (kivdb::iequals_ascii(text, "KIVPUMP SESSION START") && context.udp_sessions &&
        context.kivpump.udp_port != 0) {
        return open_udp_session(state, context);
    }
    if (is_bundle(body)) return store_bundle(body, state, context);
    return std::nullopt;
}

}  // namespace

bool answer_kivpump_query(std::string_view body, SessionState& state,
                          const SessionContext& context) {
    std::optional<kivdb::QueryResult> answer = kivpump_answer(body, state, context);
    if (!answer) return false;
    state.output += encode_result_text(*answer);
    append_ready_for_query(state.output, transaction_status(state));
    return true;
}

bool write_queued_sacks(SessionStream& stream, const SessionState& state) {
    if (!state.sacks) return true;
    for (const std::string& sack : state.sacks->take_all()) {
        if (!stream.write_all(sack)) return false;
    }
    return true;
}

void close_udp_session(SessionState& state, const SessionContext& context) {
    if (state.udp_session_id == 0 || !context.udp_sessions) return;
    context.udp_sessions->close_session(state.udp_session_id);
    state.udp_session_id = 0;
}

}  // namespace qorkiv
