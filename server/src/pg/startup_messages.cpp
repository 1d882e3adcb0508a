// The start-up and authentication messages of the PostgreSQL door, both directions.
#include "pg/startup_messages.h"

#include <utility>

#include "core/text_util.h"
#include "pg/backend_messages.h"

namespace qorkiv {

namespace {

// Reads what a connecting client sends before its first query and builds the server's answers. The
// parse and decode functions take a view of the bytes and return values of their own; the append
// functions add whole messages to the end of the caller's buffer and send nothing. No state is
// kept between calls, so the order is the caller's: the SASL request, the client's initial
// response, the continue message, the client's final response, the SASL final message, then the
// session opening block. Integers travel big-endian in both directions.
constexpr std::int32_t kAuthOk = 0;
constexpr std::int32_t kAuthSasl = 10;
constexpr std::int32_t kAuthSaslContinue = 11;
constexpr std::int32_t kAuthSaslFinal = 12;

// The length counts itself and the code, 4 bytes each, but not the type byte 'R': with no data it
// is 8 and the message takes 9 bytes.
void append_auth(std::string& out, std::int32_t code, std::string_view data) {
    out.push_back('R');
    append_int32(out, static_cast<std::int32_t>(data.size() + 8));
    append_int32(out, code);
    out.append(data);
}

std::string strip_trailing_zeros(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The words of an options value: split at blanks, a backslash keeping the next character.
std::vector<std::string> option_words(std::string_view options) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const char c = options[i];
        if (c == '\\' && i + 1 < options.size()) {
            word.push_back(options[++i]);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // The exchange leaves the word empty for the next one, and the check before it keeps a
            // run of blanks from yielding empty words.
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Splits at the first '=' only, so "a=b=c" gives the name "a" and the value "b=c". An empty value
// is accepted, an empty name is not.
std::optional<std::pair<std::string, std::string>> option_setting(std::string_view text,
                                                                  bool dashes_are_underscores) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    std::string name(text.substr(0, equals));
    if (dashes_are_underscores) {
        for (char& c : name) c = c == '-' ? '_' : c;
    }
    return std::pair{std::move(name), std::string(text.substr(equals + 1))};
}

}  // namespace

void append_parameter_status(std::string& out, std::string_view name, std::string_view value) {
    out.push_back('S');
    // The 6 is the length field's own 4 bytes and the two zero bytes: "TimeZone" with "UTC" gives
    // 8 + 3 + 6 = 17.
    append_int32(out, static_cast<std::int32_t>(name.size() + value.size() + 6));
    out.append(name);
    out.push_back('\0');
    out.append(value);
    out.push_back('\0');
}

std::int32_t read_int32(std::string_view bytes, std::size_t offset) {
    // Gathered unsigned, each byte widened without its sign, so that a byte of 0x80 or more cannot
    // smear ones over the higher bits. The bytes 00 03 00 00 give 196608.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return static_cast<std::int32_t>(v);
}

StartupParameters parse_startup_parameters(std::string_view message) {
    StartupParameters params;
    // The pairs start after the length and the protocol version, 4 bytes each; a shorter message
    // leaves every default in place.
    std::size_t pos = 8;
    while (pos < message.size()) {
        const std::size_t key_end = message.find('\0', pos);
        if (key_end == std::string_view::npos) break;
        const std::string_view key = message.substr(pos, key_end - pos);
        if (key.empty()) break;
        const std::size_t value_start = key_end + 1;
        std::size_t value_end = message.find('\0', value_start);
        // A last value without its zero byte runs to the end of the message; the position then
        // lands past the end and the loop stops.
        if (value_end == std::string_view::npos) value_end = message.size();
        const std::string value =
            kivdb::sanitize_utf8(message.substr(value_start, value_end - value_start));
        // A repeated key overwrites the earlier value, and a key sent with an empty value replaces
        // the default too.
        if (key == "user") params.user = value;
        if (key == "database") params.database = value;
        // Cut as PostgreSQL cuts its names, at 63 bytes.
        if (key == "application_name") {
            params.application_name = std::string(kivdb::truncate_utf8(value, 63));
        }
        if (kivdb::iequals_ascii(key, "TimeZone")) params.time_zone = value;
        if (kivdb::iequals_ascii(key, "DateStyle")) params.date_style = value;
        if (key == "options") params.settings = parse_startup_options(value);
        pos = value_end + 1;
    }
    return params;
}

std::vector<std::pair<std::string, std::string>> parse_startup_options(std::string_view options) {
    std::vector<std::pair<std::string, std::string>> settings;
    const std::vector<std::string> words = option_words(options);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        std::optional<std::pair<std::string, std::string>> setting;
        // The increment consumes the word after "-c", so it is not read again as an option. A "-c"
        // that is the last word reaches the third branch, where its empty remainder yields no
        // setting.
        if (word == "-c" && i + 1 < words.size()) {
            setting = option_setting(words[++i], false);
        } else if (word.starts_with("--")) {
            setting = option_setting(word.substr(2), true);
        } else if (word.starts_with("-c")) {
            setting = option_setting(word.substr(2), false);
        }
        if (setting) settings.push_back(std::move(*setting));
    }
    return settings;
}

std::optional<CancelTarget> decode_cancel_request(std::string_view packet) {
    // Four Int32 fields: length, request code, session id at 8 and key at 12. The exact size is
    // what lets both reads below stay in bounds.
    if (packet.size() != 16) return std::nullopt;
    return CancelTarget{static_cast<std::uint32_t>(read_int32(packet, 8)),
                        static_cast<std::uint32_t>(read_int32(packet, 12))};
}

std::optional<std::string> decode_sasl_initial_response(std::string_view body) {
    const std::size_t name_end = body.find('\0');
    if (name_end == std::string_view::npos || body.size() - name_end - 1 < 4) return std::nullopt;
    // Read as unsigned, a length of -1 becomes 4294967295 and is cut below to the bytes that are
    // there, as is any length larger than the body.
    const auto length = static_cast<std::uint32_t>(read_int32(body, name_end + 1));
    const std::string_view rest = body.substr(name_end + 5);
    const std::size_t take = length < rest.size() ? length : rest.size();
    return strip_trailing_zeros(kivdb::sanitize_utf8(rest.substr(0, take)));
}

std::string decode_sasl_response(std::string_view body) {
    return strip_trailing_zeros(kivdb::sanitize_utf8(body));
}

void append_auth_sasl(std::string& out) {
    using namespace std::string_view_literals;
    // The sv suffix keeps both zero bytes, which a plain literal would lose: the first ends the
    // mechanism's name, the second the list. The data is 15 bytes long.
    append_auth(out, kAuthSasl, "SCRAM-SHA-256\0\0"sv);
}

void append_auth_sasl_continue(std::string& out, std::string_view server_first) {
    append_auth(out, kAuthSaslContinue, server_first);
}

void append_auth_sasl_final(std::string& out, std::string_view server_final) {
    append_auth(out, kAuthSaslFinal, server_final);
}

void append_auth_failure(std::string& out, std::string_view message) {
    append_fatal(out, kSqlStateAuthFailed, message);
}

void append_fatal(std::string& out, std::string_view sqlstate, std::string_view message) {
    // The body is built first because its length goes ahead of it. Each field is a type letter,
    // its text and a zero byte; one more zero byte ends the list.
    std::string body = "SFATAL";
    body.push_back('\0');
    body.push_back('C');
    body.append(sqlstate);
    body.push_back('\0');
    body.push_back('M');
    body.append(message);
    body.push_back('\0');
    body.push_back('\0');
    out.push_back('E');
    append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    out.append(body);
}

void append_session_opening_block(std::string& out, std::string_view time_zone,
                                  std::string_view date_style, BackendKey key) {
    append_auth(out, kAuthOk, {});
    append_parameter_status(out, "server_version", "14.0 (VELTRA 1.4.0)");
    append_parameter_status(out, "server_encoding", "UTF8");
    append_parameter_status(out, "client_encoding", "UTF8");
    append_parameter_status(out, "DateStyle", date_style);
    append_parameter_status(out, "standard_conforming_strings", "on");
    append_parameter_status(out, "integer_datetimes", "on");
    append_parameter_status(out, "TimeZone", time_zone);
    out.push_back('K');
    append_int32(out, 12);
    // The casts keep all 32 bits, and decode_cancel_request casts them back, so ids and keys above
    // 2147483647 survive the round trip.
    append_int32(out, static_cast<std::int32_t>(key.session));
    append_int32(out, static_cast<std::int32_t>(key.key));
    append_ready_for_query(out, kIdle);
}

}  // namespace qorkiv
