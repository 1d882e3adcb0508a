// One PostgreSQL connection from its first byte to the closing of its socket.
#include "pg/pg_session.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "kivpump/pg_channel.h"
#include "main/log.h"
#include "main/statement_entry.h"
#include "pg/backend_messages.h"
#include "pg/extended_query.h"
#include "pg/frame_reader.h"
#include "pg/idle_timeout.h"
#include "pg/session_limits.h"
#include "pg/session_startup.h"
#include "pg/simple_query.h"
#include "t1000/t1000_kernel.h"

namespace qorkiv {

namespace {

enum class Turn : std::uint8_t { Continue, End };

// How long the owner of the engine's transaction polls for its client's next statement before
// sleeping: every other session waits for that transaction, so each wake-up of the owner's
// thread lengthens every wait. A client in a tight loop answers well within it.
constexpr std::chrono::microseconds kOwnerReadSpin{200};

constexpr std::string_view kProtocolViolation = "08P01";

std::string unknown_type_line(char type) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(type));
    return std::string("[QORDB] Unknown message type: ") + type + " (0x" + hex + ")";
}

// A message type that does not exist gets PostgreSQL's FATAL error and the connection closes:
// what follows cannot be trusted to be framed as the client meant.
Turn end_for_unknown_type(SessionIo& io, SessionState& state, char type) {
    append_fatal_response(
        state.output, kProtocolViolation,
        "invalid frontend message type " + std::to_string(static_cast<unsigned char>(type)));
    (void)io.stream.write_all(state.output);
    state.output.clear();
    return Turn::End;
}

// A known message whose contents are wrong gets PostgreSQL's ERROR and the session goes on,
// since its framing still holds.
void refuse_message(SessionState& state, std::string_view sqlstate, std::string_view message) {
    append_error_response(state.output, sqlstate, message);
    append_ready_for_query(state.output, transaction_status(state));
}

// What is wrong with a Query body, which is one text ending at its only zero byte. A bundle
// sent as a query's text is binary and may hold zero bytes: only its final one is required.
std::optional<std::string_view> query_body_fault(std::string_view body) {
    if (body.starts_with("KIVB")) {
        return body.ends_with('\0') ? std::nullopt
                                    : std::optional<std::string_view>("invalid string in message");
    }
    const std::size_t end = body.find('\0');
    if (end == std::string_view::npos) return "invalid string in message";
    if (end + 1 != body.size()) return "invalid message format";
    return std::nullopt;
}

// FunctionCall names its function by OID; no function of this server is called so.
void refuse_function_call(SessionState& state, std::string_view body) {
    if (body.size() < 4) {
        return refuse_message(state, kProtocolViolation, "insufficient data left in message");
    }
    std::uint32_t oid = 0;
    for (std::size_t i = 0; i < 4; ++i) oid = (oid << 8) | static_cast<unsigned char>(body[i]);
    refuse_message(state, "42883", "function with OID " + std::to_string(oid) + " does not exist");
}

// The session was ended by another (pg_terminate_backend, ALTER SYSTEM KILL SESSION): the
// client hears PostgreSQL's FATAL instead of whatever its statement answered, and the
// connection closes.
bool ended_by_administrator(SessionIo& io, SessionState& state, const SessionContext& context) {
    const kivdb::SessionRegistry::Entry* entry = session_registry_entry(state, context);
    if (entry == nullptr || entry->control.stop_requested() != kivdb::StopRequest::Terminate) {
        return false;
    }
    log_err("[QORDB] Client " + state.peer + ": " + std::string(kivdb::kTerminatedMessage));
    state.output.clear();
    append_fatal_response(state.output, kivdb::kAdminShutdown, kivdb::kTerminatedMessage);
    (void)io.stream.write_all(state.output);
    state.output.clear();
    return true;
}

// A Query or an Execute is a new request: a cancel sent for an earlier one no longer applies.
void begin_request(char type, SessionState& state, const SessionContext& context) {
    if (type != 'Q' && type != 'E') return;
    if (kivdb::SessionRegistry::Entry* entry = session_registry_entry(state, context)) {
        entry->control.begin_request();
    }
}

Turn handle_message(const FrontendMessage& message, SessionIo& io, SessionState& state,
                    ExtendedQueryState& extended, const SessionContext& context) {
    // After an extended-protocol error everything up to Sync is discarded, but a Flush still
    // sends the error the client is waiting for.
    const bool passes_skip = message.type == 'S' || message.type == 'X' || message.type == 'H';
    // Every statement the message runs reads and writes TIMESTAMPTZ texts in the session's zone.
    const kivdb::SessionZoneScope zone(&state.time_zone);
    if (extended.skipping && !passes_skip) return Turn::Continue;
    begin_request(message.type, state, context);
    if (is_extended_message(message.type)) {
        handle_extended_message(message, extended, state, context, io);
        return ended_by_administrator(io, state, context) ? Turn::End : Turn::Continue;
    }
    switch (message.type) {
        case 'Q':
            if (const auto fault = query_body_fault(message.body)) {
                refuse_message(state, kProtocolViolation, *fault);
                break;
            }
            // A session ended during COPY finds its client reading: it hears why it closes.
            if (!run_simple_query(message.body, state, context, io)) {
                (void)ended_by_administrator(io, state, context);
                return Turn::End;
            }
            break;
        case 'F':
            refuse_function_call(state, message.body);
            break;
        case 'S':
            handle_sync(extended, state);
            break;
        case 'H':
            if (state.output.empty()) return Turn::Continue;
            break;
        case 'X':
            log_err("[QORDB] Client " + state.peer + " disconnected");
            return Turn::End;
        default:
            log_err(unknown_type_line(message.type));
            return end_for_unknown_type(io, state, message.type);
    }
    if (ended_by_administrator(io, state, context)) return Turn::End;
    const bool written = io.stream.write_all(state.output);
    state.output.clear();
    return written ? Turn::Continue : Turn::End;
}

// A session inside a transaction whose client sends nothing for longer than its
// idle_in_transaction_session_timeout is ended (its transaction is rolled back as the session
// closes): true once the FATAL reply is sent.
bool idle_past_timeout(SessionStream& stream, const FrameReader& reader, SessionState& state) {
    const std::uint64_t timeout = state.idle_in_transaction_timeout_ms;
    if (timeout == 0 || !state.owns_transaction || reader.has_pending_bytes()) return false;
    if (stream.wait_readable(std::chrono::milliseconds(timeout))) return false;
    log_err("[QORDB] Client " + state.peer + ": " + std::string(kIdleTimeoutMessage));
    std::string reply;
    append_fatal_response(reply, kIdleTimeoutSqlstate, kIdleTimeoutMessage);
    (void)stream.write_all(reply);
    return true;
}

void message_loop(SessionStream& stream, FrameReader& reader, SessionState& state,
                  const SessionContext& context) {
    ExtendedQueryState extended(context.settings->prepared_cache_max);
    SessionIo io{stream, reader};
    FrontendMessage message;
    while (true) {
        // Datagrams' acknowledgements go out before the client's next message is read.
        if (!write_queued_sacks(stream, state)) return;
        if (!reader.has_pending_bytes() && context.engine->in_transaction(state.connection_id)) {
            stream.await_readable(kOwnerReadSpin);
        }
        if (idle_past_timeout(stream, reader, state)) return;
        std::int32_t bad_length = 0;
        const FrameStatus status = reader.read_message(message, bad_length);
        // Ending the session while it waits for its client interrupts the read.
        if (ended_by_administrator(io, state, context)) return;
        if (status == FrameStatus::BadLength) {
            log_err("[QORDB] Invalid wire message length " + std::to_string(bad_length) +
                    " — closing");
            return;
        }
        if (status == FrameStatus::Closed) return;
        if (handle_message(message, io, state, extended, context) == Turn::End) return;
    }
}

}  // namespace

void pg_session(int fd, const std::string& peer, std::uint64_t connection_id,
                const SessionContext& context) {
    log_err("[QORDB] Connection from " + peer);
    SessionStream stream(fd);
    if (context.instance) stream.count_into(&context.instance->counters);
    FrameReader reader(stream);
    // Declared after the stream, so the gate is left before the socket closes.
    std::optional<StartupGate::Pass> startup;
    if (context.startup_gate) startup.emplace(*context.startup_gate, fd);
    kivdb::SessionTimeZone zone;
    SessionState state;
    state.connection_id = connection_id;
    state.peer = peer;
    kivdb::SessionRegistry::Entry* entry = session_registry_entry(state, context);
    const BackendKey key{static_cast<std::uint32_t>(connection_id),
                         entry != nullptr ? entry->cancel_key : 0};
    const std::optional<StartupParameters> opened =
        open_session(stream, reader, peer, context, zone, startup ? &*startup : nullptr);
    if (!opened) return;
    // Cleared before the stream closes the socket, whose number may then be reused.
    const SessionWaker waker(*context.registry, connection_id,
                             [&stream] { stream.interrupt_reads(); });
    context.registry->set_client(connection_id, opened->user,
                                 opened->application_name.empty() ? std::string_view("postgresql")
                                                                  : opened->application_name);
    context.registry->set_application_name(connection_id, opened->application_name);
    context.registry->set_database(connection_id, opened->database);
    if (!send_opening_block(stream, zone, key)) return;
    if (startup) startup->leave();
    state.idle_in_transaction_timeout_ms = context.settings->idle_in_transaction_session_timeout_ms;
    state.time_zone = std::move(zone);
    if (!apply_startup_settings(opened->settings, state, context, stream)) return;
    message_loop(stream, reader, state, context);
    // No datagram may run for the connection once its transaction is rolled back.
    close_udp_session(state, context);
    if (state.t1000) t1000_evaporate(*context.t1000, *state.t1000);
    rollback_session_transaction(*context.engine, state.connection_id);
    log_err("[QORDB] Connection from " + peer + " closed");
}

}  // namespace qorkiv
