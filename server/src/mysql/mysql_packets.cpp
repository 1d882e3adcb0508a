// The MySQL client/server packets the door speaks.
#include "mysql/mysql_packets.h"

#include <algorithm>

#include "core/null_cell.h"

namespace qorkiv {

namespace {

// These bits of the client's capability word decide which fields decode_handshake_response expects
// after the fixed part and how their lengths are written.
constexpr std::uint32_t kClientProtocol41 = 0x00000200;
constexpr std::uint32_t kClientSecureConnection = 0x00008000;
constexpr std::uint32_t kClientConnectWithDb = 0x00000008;
constexpr std::uint32_t kClientPluginAuth = 0x00080000;
constexpr std::uint32_t kClientLenencAuthData = 0x00200000;

// Every low flag but CLIENT_SSL (0x0800) and CLIENT_COMPRESS (0x0020): the door speaks neither,
// and a client told it may compress would send packets the door cannot read. High half: multi
// statements and results, plugin auth, connect attributes, length-encoded auth data.
constexpr std::uint16_t kCapabilitiesLow = 0xF7DF;
// CLIENT_DEPRECATE_EOF (0x0100 in this half) is not offered, so clients expect the EOF packets
// that append_result sends.
constexpr std::uint16_t kCapabilitiesHigh = 0x803F;
constexpr std::uint8_t kCharsetUtf8 = 33;
constexpr std::uint8_t kTypeVarString = 0xFD;

void append_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Least significant byte first: 00 02 00 00 gives 0x200. The caller must ensure at least four
// bytes, as nothing is checked here.
std::uint32_t read_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
}

// Reads a length-encoded integer at pos (advanced); nullopt when it runs past the end.
std::optional<std::uint64_t> read_lenenc_int(std::string_view bytes, std::size_t& pos) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto first = static_cast<std::uint8_t>(bytes[pos++]);
    std::size_t width = 0;
    // Below 0xFB the first byte is the value itself; 0xFC, 0xFD and 0xFE announce 2, 3 or 8 bytes.
    // 0xFB and 0xFF leave width at 0 and are rejected.
    if (first < 0xFB) return first;
    if (first == 0xFC) width = 2;
    if (first == 0xFD) width = 3;
    if (first == 0xFE) width = 8;
    if (width == 0 || bytes.size() - pos < width) return std::nullopt;
    std::uint64_t value = 0;
    // Runs from the last byte down to the first, since the lowest byte is sent first: FC 2C 01
    // gives 0x012C, or 300.
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[pos + i]);
    }
    pos += width;
    return value;
}

// The zero-terminated text at pos (advanced past the zero); nullopt without a zero.
std::optional<std::string> read_cstring(std::string_view bytes, std::size_t& pos) {
    const std::size_t zero = bytes.find('\0', pos);
    if (zero == std::string_view::npos) return std::nullopt;
    std::string text(bytes.substr(pos, zero - pos));
    pos = zero + 1;
    return text;
}

std::optional<std::string> read_auth_response(std::string_view bytes, std::size_t& pos,
                                              std::uint32_t capabilities) {
    std::uint64_t length = 0;
    // The length-encoded form is tested first because a client may set both flags and then uses
    // that form. With neither flag the response ends at its first zero byte.
    if (capabilities & kClientLenencAuthData) {
        const auto lenenc = read_lenenc_int(bytes, pos);
        if (!lenenc) return std::nullopt;
        length = *lenenc;
    } else if (capabilities & kClientSecureConnection) {
        if (pos >= bytes.size()) return std::nullopt;
        length = static_cast<std::uint8_t>(bytes[pos++]);
    } else {
        return read_cstring(bytes, pos);
    }
    // Subtracting from the size avoids pos + length, which could wrap for a huge length sent by
    // the client. pos never exceeds the size here, so the subtraction cannot wrap either.
    if (bytes.size() - pos < length) return std::nullopt;
    std::string response(bytes.substr(pos, length));
    pos += length;
    return response;
}

// Each column is declared as a UTF-8 VAR_STRING whatever the engine's type, since rows carry their
// cells as text.
std::string column_definition(std::string_view name) {
    std::string out;
    append_lenenc_string(out, "def");
    for (int i = 0; i < 3; ++i) append_lenenc_string(out, "");  // schema, table, org_table
    append_lenenc_string(out, name);
    append_lenenc_string(out, "");  // org_name
    // The byte length of the fixed fields that follow: charset 2, display length 4, type 1, flags
    // 2, decimals 1, filler 2, together 12.
    out += '\x0C';
    append_u16(out, kCharsetUtf8);
    append_u32(out, 0xFFFFFF);
    out += static_cast<char>(kTypeVarString);
    append_u16(out, 0);  // flags
    out += '\0';         // decimals
    append_u16(out, 0);  // filler
    return out;
}

std::string eof_payload(std::uint16_t status) {
    std::string out = "\xFE";
    append_u16(out, 0);
    append_u16(out, status);
    return out;
}

std::string row_payload(const kivdb::ResultRow& row) {
    std::string out;
    for (const std::string& cell : row) {
        if (kivdb::is_null_cell(cell)) {
            // 0xFB never starts a length written by append_lenenc_int, so NULL stays distinct from
            // an empty string, which is sent as a single 0x00.
            out += '\xFB';
        } else {
            append_lenenc_string(out, cell);
        }
    }
    return out;
}

}  // namespace

void append_lenenc_int(std::string& out, std::uint64_t value) {
    int width = 0;
    // One byte holds values up to 250 because 0xFB and above are markers: 250 is FA, 251 is FC FB
    // 00, and 65536 is FD 00 00 01.
    if (value < 251) {
        out += static_cast<char>(value);
        return;
    }
    if (value <= 0xFFFF) {
        out += '\xFC';
        width = 2;
    } else if (value <= 0xFFFFFF) {
        out += '\xFD';
        width = 3;
    } else {
        out += '\xFE';
        width = 8;
    }
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void append_lenenc_string(std::string& out, std::string_view text) {
    append_lenenc_int(out, text.size());
    out += text;
}

std::uint32_t packet_payload_length(std::string_view header) {
    // Needs at least three bytes; the fourth, the sequence id, is not read. The unsigned casts
    // stop bytes from 0x80 up being sign-extended into the higher bits.
    return static_cast<std::uint8_t>(header[0]) | (static_cast<std::uint8_t>(header[1]) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[2])) << 16);
}

void append_packet(std::string& out, std::uint8_t& sequence, std::string_view payload) {
    // A payload of 2^24 - 1 bytes or more goes out in full-length pieces ended by a shorter one
    // (possibly empty), as the protocol splits them.
    while (true) {
        const std::size_t length = std::min<std::size_t>(payload.size(), kMysqlMaxPayload);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>((length >> 8) & 0xFF);
        out += static_cast<char>((length >> 16) & 0xFF);
        // The id wraps from 255 to 0 in its 8-bit type, as the protocol allows for long replies.
        out += static_cast<char>(sequence++);
        out += payload.substr(0, length);
        // A full-length piece tells the reader that more follows, so a payload of exactly 0xFFFFFF
        // bytes needs another, empty packet to end it. An empty payload still sends one header.
        if (length < kMysqlMaxPayload) return;
        payload.remove_prefix(length);
    }
}

std::string handshake_payload(std::string_view scramble) {
    std::string out = "\x0A";
    // The explicit length, 12 characters plus the zero, keeps the terminator that a plain literal
    // would lose; the plugin name below does the same with 21 plus 1.
    out += std::string_view("8.0.0-VELTRA\0", 13);
    append_u32(out, 1);  // connection id
    // The protocol splits the scramble: 8 bytes here and 12 after the reserved bytes. The caller
    // must pass all 20, the same bytes it later checks the login against.
    out += scramble.substr(0, kMysqlScramblePart1);
    out += '\0';
    append_u16(out, kCapabilitiesLow);
    out += static_cast<char>(kCharsetUtf8);
    append_u16(out, kStatusAutocommit);
    append_u16(out, kCapabilitiesHigh);
    // Counts the 20 scramble bytes and the zero that closes the second part, so 21.
    out += static_cast<char>(kMysqlScrambleSize + 1);
    out += std::string(10, '\0');
    out += scramble.substr(kMysqlScramblePart1, kMysqlScramblePart2);
    out += '\0';
    out += std::string_view("mysql_native_password\0", 22);
    return out;
}

std::optional<HandshakeResponse> decode_handshake_response(std::string_view payload) {
    constexpr std::size_t kFixedPart = 32;  // capabilities, max packet, charset, 23 filler
    if (payload.size() < kFixedPart) return std::nullopt;
    HandshakeResponse response;
    response.capabilities = read_u32(payload);
    // Without the 4.1 flag the fields are laid out differently, so reading on would misplace them.
    if ((response.capabilities & kClientProtocol41) == 0) return std::nullopt;
    std::size_t pos = kFixedPart;
    auto user = read_cstring(payload, pos);
    if (!user) return std::nullopt;
    response.user = std::move(*user);
    auto auth = read_auth_response(payload, pos, response.capabilities);
    if (!auth) return std::nullopt;
    response.auth_response = std::move(*auth);
    if ((response.capabilities & kClientConnectWithDb) && pos < payload.size()) {
        // The database name is dropped, but it must be read to bring pos to the plugin name behind
        // it.
        if (!read_cstring(payload, pos)) return std::nullopt;
    }
    // A client may set the flag and send no name; auth_plugin then stays empty, which login treats
    // as the native method. Bytes after the name are ignored.
    if ((response.capabilities & kClientPluginAuth) && pos < payload.size()) {
        response.auth_plugin = read_cstring(payload, pos);
        if (!response.auth_plugin) return std::nullopt;
    }
    return response;
}

std::string ok_payload(std::uint64_t affected, std::uint16_t status) {
    // Built by count because the literal "\0" would convert to an empty string and lose the header
    // byte.
    std::string out(1, '\0');
    append_lenenc_int(out, affected);
    append_lenenc_int(out, 0);  // last insert id
    append_u16(out, status);
    append_u16(out, 0);  // warnings
    return out;
}

std::string err_payload(std::uint16_t code, std::string_view sql_state, std::string_view message) {
    std::string out = "\xFF";
    append_u16(out, code);
    out += '#';
    // Clients take exactly five characters after '#' as the state, so sql_state must be that long;
    // the message runs to the packet's end.
    out += sql_state;
    out += message;
    return out;
}

void append_result(std::string& out, std::uint8_t& sequence, const kivdb::QueryResult& result,
                   std::uint16_t status) {
    // A column count of 0 would be sent as 0x00, the header of an OK packet, so a result without
    // columns goes out as a real OK.
    if (!result.has_rows || result.columns.empty()) {
        append_packet(out, sequence, ok_payload(result.affected, status));
        return;
    }
    std::string count;
    append_lenenc_int(count, result.columns.size());
    append_packet(out, sequence, count);
    for (const auto& column : result.columns) {
        append_packet(out, sequence, column_definition(column.name));
    }
    // The more-results flag belongs to the end of the whole set, so only the last EOF carries it:
    // status 0x000A is sent here as 0x0002.
    append_packet(out, sequence, eof_payload(status & ~kStatusMoreResults));
    for (const auto& row : result.rows) append_packet(out, sequence, row_payload(row));
    append_packet(out, sequence, eof_payload(status));
}

}  // namespace qorkiv
