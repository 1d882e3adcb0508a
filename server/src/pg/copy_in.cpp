// COPY ... FROM STDIN: CopyInResponse, the CopyData stream up to CopyDone or CopyFail, and one
// engine statement that stores every row or none.
#include "pg/copy_in.h"

#include <cstdio>
#include <optional>

#include "core/free_memory.h"
#include "core/text_util.h"
#include "dml/copy.h"
#include "main/log.h"
#include "pg/backend_messages.h"
#include "pg/copy_buffer.h"
#include "pg/copy_lock.h"
#include "state/statement_context.h"

namespace qorkiv {

namespace {

// The data is held in memory until CopyDone; past this size the rest is read and dropped and
// the COPY fails, so that a client cannot exhaust the server's memory.
constexpr std::size_t kMaxCopyData = std::size_t{1} << 30;
constexpr std::size_t kFailureLogCut = 120;
constexpr std::string_view kSqlStateCanceled = "57014";
constexpr std::string_view kSqlStateProtocol = "08P01";
constexpr std::string_view kSqlStateTooLarge = "54000";
constexpr std::string_view kSqlStateOutOfMemory = "53200";

enum class CopyEnd : std::uint8_t { Done, Failed, Unexpected, Closed };

struct Received {
    CopyEnd end = CopyEnd::Closed;
    CopyBuffer data;
    bool too_large = false;
    bool out_of_memory = false;
    std::string fail_reason;
    char unexpected_type = 0;
};

void append_copy_in_response(std::string& out) {
    out.push_back('G');
    append_int32(out, 7);
    out.push_back('\0');  // text format
    append_int16(out, 0);
}

// Whether the session was ended while it reads: a client that keeps feeding data would
// otherwise keep it reading.
bool session_ended(const kivdb::SessionRegistry::Entry* entry) {
    return entry != nullptr && entry->control.stop_requested() == kivdb::StopRequest::Terminate;
}

// The CopyData bodies up to the message that ends them; Closed when the connection closed, its
// framing was lost or the session was ended (`entry`: its registry entry, null when none).
Received receive_data(FrameReader& reader, const kivdb::SessionRegistry::Entry* entry) {
    Received received;
    FrontendMessage message;
    while (true) {
        std::int32_t bad_length = 0;
        const FrameStatus status = reader.read_message(message, bad_length);
        if (status == FrameStatus::BadLength) {
            log_err("[COPY] Invalid message length " + std::to_string(bad_length) + " — aborting");
            return received;
        }
        if (status == FrameStatus::Closed || session_ended(entry)) return received;
        switch (message.type) {
            case 'd':
                // Past the limit, or past what memory the system gives, the rest is dropped.
                if (received.too_large || received.out_of_memory) break;
                if (received.data.size() + message.body.size() > kMaxCopyData) {
                    received.too_large = true;
                    received.data.clear();
                } else if (!received.data.append(message.body)) {
                    received.out_of_memory = true;
                    received.data.clear();
                }
                break;
            case 'c':
                received.end = CopyEnd::Done;
                return received;
            case 'f':
                received.end = CopyEnd::Failed;
                received.fail_reason = message.body.substr(0, message.body.find('\0'));
                return received;
            default:
                received.end = CopyEnd::Unexpected;
                received.unexpected_type = message.type;
                return received;
        }
    }
}

kivdb::QueryResult store_rows(const kivdb::CopyStatement& statement, std::string_view data,
                              kivdb::SessionId session, const SessionContext& context) {
    kivdb::Result<kivdb::QueryResult> result = run_copy_locked<kivdb::QueryResult>(
        *context.engine, session, [&](kivdb::Engine& engine) -> kivdb::Result<kivdb::QueryResult> {
            return kivdb::copy_from_client(engine, statement, data);
        });
    if (!result) return kivdb::QueryResult::error(result.error());
    return std::move(*result);
}

void answer_done(const kivdb::CopyStatement& statement, const Received& received,
                 SessionState& state, const SessionContext& context, const CopyRowsTarget* target) {
    log_err("[COPY] CopyDone received, " + std::to_string(received.data.size()) +
            " bytes accumulated");
    if (received.too_large) {
        append_error_response(state.output, kSqlStateTooLarge, "COPY data exceeds 1 GiB");
        return;
    }
    if (received.out_of_memory) {
        append_error_response(state.output, kSqlStateOutOfMemory, "out of memory");
        return;
    }
    const kivdb::QueryResult result =
        target ? target->load(statement, received.data.view())
               : store_rows(statement, received.data.view(), state.connection_id, context);
    if (result.ok) {
        log_err("[COPY] Inserted " + std::to_string(result.affected) + " rows into '" +
                statement.table + "'");
    } else {
        log_err("[COPY] INSERT failed: " +
                std::string(kivdb::truncate_utf8(result.message, kFailureLogCut)));
    }
    state.output += encode_result_text(result);
}

std::string unexpected_line(char type) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(type));
    return std::string("[COPY] Unexpected message type during COPY: 0x") + hex + " — aborting";
}

// As PostgreSQL does, a COPY whose table cannot take rows fails before the client sends any:
// its error, or nothing.
std::optional<kivdb::QueryResult> refused_target(const kivdb::CopyStatement& statement,
                                                 const SessionState& state,
                                                 const SessionContext& context,
                                                 const CopyRowsTarget* target) {
    if (target) {
        kivdb::QueryResult checked = target->check(statement);
        if (checked.ok) return std::nullopt;
        return checked;
    }
    const kivdb::Status checked = run_copy_locked<kivdb::Unit>(
        *context.engine, state.connection_id, [&](kivdb::Engine& engine) {
            // The session's own default_transaction_read_only decides outside a transaction.
            const kivdb::AskingSessionScope asking(engine.statement(), state.connection_id);
            return kivdb::check_copy_from_target(engine, statement);
        });
    if (checked) return std::nullopt;
    return kivdb::QueryResult::error(checked.error());
}

bool copy_in_exchange(const kivdb::CopyStatement& statement, SessionIo& io, SessionState& state,
                      const SessionContext& context, const CopyRowsTarget* target) {
    log_err("[COPY] COPY FROM STDIN for table '" + statement.table + "' from " + state.peer);
    if (std::optional<kivdb::QueryResult> refused =
            refused_target(statement, state, context, target)) {
        state.output += encode_result_text(*refused);
        return true;
    }
    append_copy_in_response(state.output);
    const bool written = io.stream.write_all(state.output);
    state.output.clear();
    if (!written) return false;
    const Received received = receive_data(io.reader, session_registry_entry(state, context));
    switch (received.end) {
        case CopyEnd::Done:
            answer_done(statement, received, state, context, target);
            return true;
        case CopyEnd::Failed: {
            const std::string reason = kivdb::sanitize_utf8(received.fail_reason);
            log_err("[COPY] Client aborted COPY: " + reason);
            append_error_response(state.output, kSqlStateCanceled,
                                  "COPY aborted by client: " + reason);
            return true;
        }
        case CopyEnd::Unexpected:
            log_err(unexpected_line(received.unexpected_type));
            append_error_response(state.output, kSqlStateProtocol,
                                  "Unexpected message type during COPY");
            append_ready_for_query(state.output, transaction_status(state));
            (void)io.stream.write_all(state.output);
            state.output.clear();
            return false;
        case CopyEnd::Closed:
            return false;
    }
    return false;
}

}  // namespace

bool run_copy_in(const kivdb::CopyStatement& statement, SessionIo& io, SessionState& state,
                 const SessionContext& context, const CopyRowsTarget* target) {
    const bool keep_session = copy_in_exchange(statement, io, state, context, target);
    // The data, its parsed rows and the log texts are gone by now.
    kivdb::return_free_memory();
    return keep_session;
}

}  // namespace qorkiv
