// Authentication of a PostgreSQL client against the one administrator password.
#include "pg/session_auth.h"

#include "kiv_scram/scram_credentials.h"
#include "kiv_scram/scram_exchange.h"
#include "main/log.h"
#include "pg/backend_messages.h"

namespace qorkiv {

namespace {

// Sends a FATAL reply (28P01 unless told); the session closes after it whatever the write gives.
void send_auth_failure(SessionStream& stream, std::string_view message,
                       std::string_view sqlstate = kSqlStateAuthFailed) {
    std::string out;
    append_fatal(out, sqlstate, message);
    (void)stream.write_all(out);
}

// The body of the client's next SASL message ('p'), or nothing when the session must close.
std::optional<std::string> read_sasl_message(FrameReader& reader) {
    FrontendMessage message;
    std::int32_t bad_length = 0;
    if (reader.read_message(message, bad_length) != FrameStatus::Ok) return std::nullopt;
    if (message.type != 'p' || message.body.empty()) return std::nullopt;
    return std::move(message.body);
}

// True when the gate lets the source try; a delayed or locked source is told so (28000) and
// closed without its password being examined, so the right one is refused too.
bool gate_allows(SessionStream& stream, KernelAuthGate& gate, const std::string& source) {
    const std::optional<std::string> refusal = auth_gate_refusal(auth_gate_check(gate, source));
    if (refusal) send_auth_failure(stream, *refusal, kSqlStateInvalidAuthorization);
    return !refusal;
}

// The SCRAM exchange itself; reports to the gate only a wrong proof and a success.
bool run_scram(SessionStream& stream, FrameReader& reader, const StartupParameters& params,
               KernelAuthGate& gate, const std::string& source, const SessionContext& context) {
    auto credentials = scram_credentials_from_password(context.settings->admin_password);
    if (!credentials) {
        log_err("[QORDB] SCRAM error: " + credentials.error());
        send_auth_failure(stream, "SCRAM authentication failed");
        return false;
    }
    std::string out;
    append_auth_sasl(out);
    if (!stream.write_all(out)) return false;

    const auto initial = read_sasl_message(reader);
    if (!initial) return false;
    const auto client_first = decode_sasl_initial_response(*initial);
    if (!client_first) return false;
    auto first = scram_server_first(*client_first, std::move(*credentials));
    if (!first) {
        log_err("[QORDB] SCRAM error: " + first.error());
        send_auth_failure(stream, "SCRAM authentication failed");
        return false;
    }
    out.clear();
    append_auth_sasl_continue(out, first->message);
    if (!stream.write_all(out)) return false;

    const auto response = read_sasl_message(reader);
    if (!response) return false;
    const auto server_final =
        scram_verify_client_final(*first->state, decode_sasl_response(*response));
    if (!server_final) {
        log_err("[QORDB] SCRAM auth failed for " + params.user + ": " + server_final.error());
        auth_gate_record_failure(gate, source);
        send_auth_failure(stream, "password authentication failed");
        return false;
    }
    out.clear();
    append_auth_sasl_final(out, *server_final);
    if (!stream.write_all(out)) return false;
    log_err("[QORDB] SCRAM-SHA-256 authentication successful for user: " + params.user);
    auth_gate_record_success(gate, source);
    return true;
}

}  // namespace

bool authenticate_client(SessionStream& stream, FrameReader& reader,
                         const StartupParameters& params, const std::string& peer,
                         const SessionContext& context) {
    const std::string source = source_address(peer);
    if (!gate_allows(stream, *context.gate, source)) return false;
    return run_scram(stream, reader, params, *context.gate, source, context);
}

}  // namespace qorkiv
