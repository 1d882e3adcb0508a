// One MySQL connection: handshake, login, commands.
#include "mysql/mysql_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "core/error_fields.h"
#include "core/text_encoding.h"
#include "core/text_util.h"
#include "door/door_session.h"
#include "door/socket_io.h"
#include "mysql/mysql_autocommit.h"
#include "mysql/mysql_errors.h"
#include "mysql/mysql_literals.h"
#include "mysql/mysql_packets.h"
#include "mysql/native_password.h"
#include "pg/script_splitter.h"

namespace qorkiv {

namespace {

// A client has this long to log in; once in, an idle connection is kept.
constexpr int kLoginTimeoutSeconds = 10;
constexpr std::uint32_t kMaxHandshakeResponse = 64 * 1024;

constexpr std::uint16_t kErrAccessDenied = 1045;
constexpr std::string_view kAccessDenied = "Access denied";
constexpr std::uint16_t kErrUnknownCommand = 1047;
constexpr std::uint16_t kErrSyntax = 1064;
constexpr std::uint16_t kErrEmptyQuery = 1065;
constexpr std::uint16_t kErrPacketTooLarge = 1153;

// What one connection keeps between commands.
struct Connection {
    DoorSession session;
    // The client asked for several statements per COM_QUERY (CLIENT_MULTI_STATEMENTS).
    bool multi_statements = false;
    MysqlAutocommit autocommit;
};

// 20 random bytes without a zero (clients read the scramble as text); nullopt when
// /dev/urandom cannot be read.
std::optional<std::string> make_scramble() {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(kMysqlScrambleSize, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (filled < bytes.size()) return std::nullopt;
    for (char& c : bytes) {
        if (c == '\0') c = '\x01';
    }
    return bytes;
}

// One packet's payload; nullopt when the stream ends or the payload exceeds `limit`.
std::optional<std::string> read_packet(int fd, std::uint32_t limit, std::uint32_t& length) {
    std::string header;
    if (!read_exact(fd, header, kMysqlHeaderSize)) return std::nullopt;
    length = packet_payload_length(header);
    if (length > limit) return std::nullopt;
    std::string payload;
    if (!read_exact(fd, payload, length)) return std::nullopt;
    return payload;
}

void send_payload(int fd, std::uint8_t sequence, std::string_view payload) {
    std::string out;
    append_packet(out, sequence, payload);
    (void)write_all(fd, out);
}

// Nothing when the handshake response carries the administrator's token, else the message of
// the refusal; reports the token to the gate.
std::optional<std::string> login_refusal(const HandshakeResponse& response,
                                         std::string_view scramble, const std::string& source,
                                         const DoorContext& context) {
    KernelAuthGate& gate = *context.session.gate;
    if (auto refusal = auth_gate_refusal(auth_gate_check(gate, source))) return refusal;
    const auto& stage2 = context.secret->native_password_stage2();
    // No token can be checked against a verifier or an empty password: not the client's fault.
    if (!stage2) return std::string(kAccessDenied);
    const bool native = !response.auth_plugin || response.auth_plugin->empty() ||
                        *response.auth_plugin == "mysql_native_password";
    const bool accepted = gate_report(
        gate, source, native && native_password_matches(response.auth_response, scramble, *stage2));
    if (accepted) return std::nullopt;
    return std::string(kAccessDenied);
}

// The client's capability flags once it is logged in; nullopt when it is not.
std::optional<std::uint32_t> log_in(int fd, const std::string& peer, const DoorContext& context) {
    const std::optional<std::string> scramble = make_scramble();
    if (!scramble) return std::nullopt;
    set_receive_timeout(fd, kLoginTimeoutSeconds);
    send_payload(fd, 0, handshake_payload(*scramble));
    std::uint32_t length = 0;
    const auto payload = read_packet(fd, kMaxHandshakeResponse, length);
    if (!payload) return std::nullopt;
    const std::optional<HandshakeResponse> response = decode_handshake_response(*payload);
    std::optional<std::string> refusal;
    if (!response) {
        refusal = std::string(kAccessDenied);
    } else if (context.require_auth) {
        refusal = login_refusal(*response, *scramble, source_address(peer), context);
    }
    if (refusal) {
        send_payload(fd, 2, err_payload(kErrAccessDenied, "28000", *refusal));
        return std::nullopt;
    }
    send_payload(fd, 2, ok_payload(0, kStatusAutocommit));
    set_receive_timeout(fd, 0);
    return response->capabilities;
}

std::string statement_error(const kivdb::QueryResult& result) {
    const MysqlError error = mysql_error_for(result.sqlstate);
    return err_payload(error.code, error.sql_state, kivdb::error_fields(result.message).message);
}

// The replies of every statement of one COM_QUERY; the first failure ends them. Several
// statements run only for a client that asked for them: for any other, a second statement
// smuggled into a query's text must not run.
std::string run_query(std::string_view text, Connection& conn) {
    std::string out;
    std::uint8_t sequence = 1;
    // A text that is not UTF-8 is refused whole: no statement of it runs.
    if (std::optional<std::string> refused = kivdb::invalid_utf8_message(text)) {
        append_packet(out, sequence, statement_error(kivdb::QueryResult::error(*refused)));
        return out;
    }
    const std::string sql = decode_mysql_literals(text);
    const auto statements = split_sql_script(kivdb::trim(sql));
    if (statements.empty()) {
        append_packet(out, sequence, err_payload(kErrEmptyQuery, "42000", "Query was empty"));
        return out;
    }
    if (statements.size() > 1 && !conn.multi_statements) {
        append_packet(out, sequence,
                      err_payload(kErrSyntax, "42000",
                                  "one statement per query: the client did not ask for "
                                  "multiple statements"));
        return out;
    }
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const kivdb::QueryResult result = conn.autocommit.run(statements[i], conn.session);
        if (!result.ok) {
            append_packet(out, sequence, statement_error(result));
            break;
        }
        std::uint16_t status = conn.autocommit.status(conn.session);
        if (i + 1 < statements.size()) status |= kStatusMoreResults;
        append_result(out, sequence, result, status);
    }
    return out;
}

void command_loop(int fd, const std::string& peer, const DoorContext& context,
                  std::uint32_t capabilities) {
    Connection conn{DoorSession(context.session, peer, "mysql"),
                    (capabilities & kClientMultiStatements) != 0, MysqlAutocommit()};
    while (true) {
        std::uint32_t length = 0;
        const auto payload = read_packet(fd, kMysqlMaxPayload - 1, length);
        if (!payload) {
            if (length >= kMysqlMaxPayload) {
                send_payload(fd, 1,
                             err_payload(kErrPacketTooLarge, "08S01",
                                         "Got a packet bigger than 'max_allowed_packet' bytes"));
            }
            return;
        }
        if (payload->empty()) return;
        std::string reply;
        std::uint8_t sequence = 1;
        switch (static_cast<MysqlCommand>(payload->front())) {
            case MysqlCommand::Quit:
                return;
            case MysqlCommand::Query:
                reply = run_query(std::string_view(*payload).substr(1), conn);
                break;
            case MysqlCommand::Ping:
            case MysqlCommand::InitDb:
                append_packet(reply, sequence, ok_payload(0, conn.autocommit.status(conn.session)));
                break;
            default:
                append_packet(reply, sequence,
                              err_payload(kErrUnknownCommand, "08S01", "Unknown command"));
        }
        if (!write_all(fd, reply)) return;
    }
}

}  // namespace

void mysql_session(int fd, const std::string& peer, const DoorContext& context) {
    if (const std::optional<std::uint32_t> capabilities = log_in(fd, peer, context)) {
        command_loop(fd, peer, context, *capabilities);
    }
}

}  // namespace qorkiv
