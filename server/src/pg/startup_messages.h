// The start-up and authentication messages of the PostgreSQL door, both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorkiv {

inline constexpr std::int32_t kProtocolVersion3 = 196608;
inline constexpr std::int32_t kSslRequestCode = 80877103;
inline constexpr std::int32_t kGssEncRequestCode = 80877104;
inline constexpr std::int32_t kCancelRequestCode = 80877102;

struct StartupParameters {
    std::string user = "admin";
    std::string database = "kivdb";
    std::string application_name;  // empty when the client gave none
    std::string time_zone;         // "TimeZone" (JDBC sends its own); empty when none given
    std::string date_style;        // "DateStyle" (JDBC sends ISO); empty when none given
    // The settings "options" names ("-c name=value", "--name=value"; PGOPTIONS), in order.
    std::vector<std::pair<std::string, std::string>> settings;
};

// The settings of a start-up "options" value, as PostgreSQL reads it: words split at blanks
// (a backslash keeps the next character), each "-c name=value", "-cname=value" or
// "--name=value" (dashes in the name read as underscores). Other words are skipped.
std::vector<std::pair<std::string, std::string>> parse_startup_options(std::string_view options);

// Big-endian Int32 at offset (the bytes must be there).
std::int32_t read_int32(std::string_view bytes, std::size_t offset);

// Key/value pairs of a start-up message (whole message, length field included): "user",
// "database", "application_name", "options" and "TimeZone" (any case) are taken, every other
// key is ignored; an empty key ends the list.
StartupParameters parse_startup_parameters(std::string_view message);

// SASLInitialResponse body: the mechanism name, Int32 length, the client-first-message. Gives the
// client-first-message (trailing zero bytes removed), or nothing when the body is malformed.
std::optional<std::string> decode_sasl_initial_response(std::string_view body);
// SASLResponse body: the client-final-message with trailing zero bytes removed.
std::string decode_sasl_response(std::string_view body);

// The body of a CancelRequest (whole packet, length field included): the session id and the
// key of the session it means; nothing when the packet is not 16 bytes long.
struct CancelTarget {
    std::uint32_t session = 0;
    std::uint32_t key = 0;
};
std::optional<CancelTarget> decode_cancel_request(std::string_view packet);

void append_auth_sasl(std::string& out);
void append_auth_sasl_continue(std::string& out, std::string_view server_first);
void append_auth_sasl_final(std::string& out, std::string_view server_final);
// ErrorResponse with severity FATAL and the SQLSTATE (no 'V' field).
void append_fatal(std::string& out, std::string_view sqlstate, std::string_view message);
// append_fatal with SQLSTATE 28P01.
void append_auth_failure(std::string& out, std::string_view message);
// ParameterStatus: a setting the client follows (TimeZone after a SET changes it).
void append_parameter_status(std::string& out, std::string_view name, std::string_view value);
// The session's id and cancel key, which the client names in a CancelRequest.
struct BackendKey {
    std::uint32_t session = 0;
    std::uint32_t key = 0;
};
// AuthenticationOk, seven ParameterStatus messages (among them the session's DateStyle, the
// last its TimeZone), BackendKeyData and ReadyForQuery: 224 bytes for "ISO, MDY" and "UTC".
void append_session_opening_block(std::string& out, std::string_view time_zone,
                                  std::string_view date_style, BackendKey key);

}  // namespace qorkiv
