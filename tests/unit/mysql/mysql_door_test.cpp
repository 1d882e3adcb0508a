// The MySQL door's pure parts: packets on the wire, the handshake response, escaped literals,
// the mysql_native_password token and the spellings of SET autocommit.
#include <gtest/gtest.h>

#include "core/null_cell.h"
#include "door/admin_secret.h"
#include "mysql/mysql_autocommit.h"
#include "mysql/mysql_literals.h"
#include "mysql/mysql_packets.h"
#include "mysql/native_password.h"

namespace qorkiv {
namespace {

// Compares the exact bytes and texts that the MySQL functions make or accept from fixed input,
// without a socket. hex makes binary results readable in a failure; it goes through unsigned char
// because a byte such as 0xC1 may be negative as a plain char and would index before kDigits. The
// token and handshake tests share one scramble of known bytes. The packet writers append to a
// buffer and advance the caller's sequence number, so a test that reuses either must reset it
// first.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Twenty different bytes, none of them zero, so a swapped, shifted or shortened part of the
// scramble shows in the comparison.
std::string scramble_1_to_20() {
    std::string s;
    for (char c = 1; c <= 20; ++c) s += c;
    return s;
}

// The server side needs only SHA1(SHA1(password)), the stage 2 value, to check a token; the
// password itself is not passed to the match.
TEST(MysqlNativePassword, KnownAnswers) {
    const std::string scramble = scramble_1_to_20();
    const std::string token = native_password_token("password", scramble);
    EXPECT_EQ(hex(token), "c17d6009a5cb47e59f7483fcf05553bbbf7dd0d6");
    const AdminSecret secret = AdminSecret::from_configured("password");
    ASSERT_TRUE(secret.native_password_stage2());
    EXPECT_EQ(hex(*secret.native_password_stage2()), "24e8bc4fafebcae1168ab413a8a43fab4e033c96");
    EXPECT_TRUE(native_password_matches(token, scramble, *secret.native_password_stage2()));

    // One changed bit must be enough to fail the match.
    std::string flipped = token;
    flipped[7] ^= 1;
    const std::string other_scramble(20, 'x');
    // Beside the changed bit: a password differing only in case, no token, a token one byte short,
    // and a right password answered to another scramble, as a replayed token would be.
    for (const std::string& wrong :
         {flipped, native_password_token("Password", scramble), std::string(), token.substr(1),
          native_password_token("password", other_scramble)}) {
        EXPECT_FALSE(native_password_matches(wrong, scramble, *secret.native_password_stage2()));
    }
}

// Stage 2 is a hash of the plain password. A SCRAM verifier does not contain that password, and an
// empty one must not yield a value that a client could match.
TEST(MysqlNativePassword, NoTokenForAVerifierOrAnEmptyPassword) {
    EXPECT_FALSE(AdminSecret::from_configured("").native_password_stage2());
    const std::string verifier =
        "SCRAM-SHA-256$4096:c2FsdHNhbHRzYWx0c2FsdA==$"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    const AdminSecret secret = AdminSecret::from_configured(verifier);
    EXPECT_TRUE(secret.is_verifier());
    EXPECT_FALSE(secret.native_password_stage2());
    EXPECT_FALSE(secret.matches(verifier));  // the verifier text is never a password
}

TEST(MysqlPackets, HandshakeBytes) {
    const std::string payload = handshake_payload(scramble_1_to_20());
    // 80 is 0x50, which the packet header below carries as its low length byte, followed by two
    // zero length bytes and sequence 0.
    ASSERT_EQ(payload.size(), 80U);
    std::uint8_t sequence = 0;
    std::string packet;
    append_packet(packet, sequence, payload);
    EXPECT_EQ(hex(packet.substr(0, 4)), "50000000");
    // The explicit length 13 keeps the closing zero in the comparison; without it the string would
    // end before that byte.
    EXPECT_EQ(payload.substr(1, 13), std::string("8.0.0-VELTRA\0", 13));
    // In order: the low capability half 0xf7df, character set 0x21, status 0x0002, the high half
    // 0x803f, and 0x15, which is 21 for the scramble and its closing zero. Bits 0x0800 and 0x0020
    // are clear in 0xf7df.
    EXPECT_EQ(hex(payload.substr(27, 8)),
              "dff7210200"
              "3f8015");  // no SSL, no compression
    // The protocol sends the scramble in two parts, 8 bytes and then 12, with other fields between
    // them.
    EXPECT_EQ(payload.substr(18, 8) + payload.substr(45, 12), scramble_1_to_20());
    EXPECT_EQ(payload.substr(58), std::string("mysql_native_password\0", 22));
}

TEST(MysqlPackets, HandshakeResponseForms) {
    // Builds the 32 bytes that open a response: the capability flags, low byte first, then 28
    // bytes left zero.
    auto fixed = [](std::uint32_t caps) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((caps >> (8 * i)) & 0xFF);
        return out + std::string(28, '\0');
    };
    // Length-encoded auth data, a database and the plugin name.
    const std::uint32_t modern = 0x00200000 | 0x00080000 | 0x8000 | 0x0200 | 0x0008;
    // The byte 3 is the token's length. The database name after it has to be stepped over, or "db"
    // would be read as the plugin name.
    auto response = decode_handshake_response(fixed(modern) + std::string("bob\0\x03xyzdb\0", 11) +
                                              std::string("caching_sha2_password\0", 22));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->user, "bob");
    EXPECT_EQ(response->auth_response, "xyz");
    EXPECT_EQ(response->auth_plugin, "caching_sha2_password");
    // One length byte; the response may end right after the token.
    response = decode_handshake_response(fixed(0x8000 | 0x0200) + std::string("u\0\x00", 3));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->auth_response, "");
    // Without the plugin flag the field is absent, which is not the same as an empty name.
    EXPECT_FALSE(response->auth_plugin);
    const std::string malformed[] = {
        fixed(modern).substr(0, 31),                 // short fixed part
        fixed(0x8000) + std::string("u\0\x01x", 4),  // no 4.1 protocol
        fixed(modern) + "unterminated",              // user without its zero
        fixed(modern) + std::string("u\0\x05"
                                    "ab",
                                    5),                 // token past the end
        fixed(modern) + std::string("u\0\xFE\x01", 4),  // lenenc past the end
    };
    for (const auto& bytes : malformed) EXPECT_FALSE(decode_handshake_response(bytes));
}

// The values sit on both sides of each change of form: one byte up to 250, then 0xfc with two
// bytes, 0xfd with three and 0xfe with eight, low byte first. 251 cannot stand alone because 0xfb
// marks NULL in a row.
TEST(MysqlPackets, LengthEncodedIntegers) {
    const struct {
        std::uint64_t value;
        const char* bytes;
    } cases[] = {{0, "00"},         {250, "fa"},         {251, "fcfb00"},
                 {65535, "fcffff"}, {65536, "fd000001"}, {16777216, "fe0000000100000000"}};
    for (const auto& c : cases) {
        std::string out;
        append_lenenc_int(out, c.value);
        EXPECT_EQ(hex(out), c.bytes) << c.value;
    }
}

TEST(MysqlPackets, ResultSetWithNullAndLongCells) {
    // The first row sets the NULL marker beside the text NULL; the 300-byte name and cell need a
    // length of more than one byte.
    kivdb::QueryResult result = kivdb::QueryResult::rowset(
        {{"a"}, {std::string(300, 'c')}},
        {{std::string(kivdb::kNullCell), "NULL"}, {std::string(300, 'x'), ""}});
    std::string out;
    std::uint8_t sequence = 1;
    append_result(out, sequence, result, kStatusAutocommit | kStatusMoreResults);
    EXPECT_EQ(sequence, 8);  // count, two columns, EOF, two rows, EOF
    // Packets: walk them by their headers.
    std::vector<std::string> payloads;
    // No step in the loop header: the body moves pos past the 4-byte header and the payload.
    for (std::size_t pos = 0; pos < out.size();) {
        const std::uint32_t length = packet_payload_length(out.substr(pos, 3));
        EXPECT_EQ(static_cast<std::uint8_t>(out[pos + 3]), payloads.size() + 1);
        payloads.push_back(out.substr(pos + 4, length));
        pos += 4 + length;
    }
    ASSERT_EQ(payloads.size(), 7U);
    EXPECT_EQ(hex(payloads[0]), "02");
    // Seven bytes precede the name: "def" with its length byte, then three empty strings of one
    // byte each. 0x012C is 300.
    EXPECT_EQ(payloads[2].substr(7, 3), "\xFC\x2C\x01");  // a 300-byte name
    EXPECT_EQ(hex(payloads[3]), "fe00000200");            // more results only at the end
    EXPECT_EQ(hex(payloads[4]), "fb044e554c4c");          // NULL, then the text NULL
    EXPECT_EQ(payloads[5].substr(0, 3), "\xFC\x2C\x01");
    // 0x0a joins autocommit (2) and more results (8).
    EXPECT_EQ(hex(payloads[6]), "fe00000a00");

    out.clear();
    sequence = 1;
    append_result(out, sequence, kivdb::QueryResult::command("INSERT 0 300", 300), 2);
    // Nine payload bytes: 00 for OK, fc2c01 for 300 affected rows, 00 for the insert id, status
    // 0200 and no warnings.
    EXPECT_EQ(hex(out),
              "0900000100fc2c0100020000"
              "00");
}

// A payload of exactly the maximum needs an empty packet after it, since a full packet tells the
// reader that more follows. The packets take numbers 5 and 6, and their two headers add 8 bytes.
TEST(MysqlPackets, LongPayloadIsSplit) {
    std::string out;
    std::uint8_t sequence = 5;
    append_packet(out, sequence, std::string(kMysqlMaxPayload, 'x'));
    EXPECT_EQ(sequence, 7);
    EXPECT_EQ(out.size(), kMysqlMaxPayload + 8);
    EXPECT_EQ(hex(out.substr(out.size() - 4)), "00000006");
}

// Escapes are decoded only inside closed single-quoted literals; double quotes, backticks,
// comments and an unterminated literal pass unchanged. An escaped quote becomes two quotes, so the
// text after it stays inside the literal. \% and \_ keep their backslash, which LIKE patterns
// need, while \q loses it.
TEST(MysqlLiterals, EscapesBecomeEngineLiterals) {
    const struct {
        const char* mysql;
        // A std::string with a given length, because one expected text holds a zero byte.
        std::string engine;
    } cases[] = {
        {R"(SELECT 'O\'Brien')", "SELECT 'O''Brien'"},
        {R"(SELECT 'a\\b', 'x''y', 'q\"')", R"(SELECT 'a\b', 'x''y', 'q"')"},
        {R"(SELECT '\n\r\t\Z\b')", "SELECT '\n\r\t\x1A\b'"},
        {R"(SELECT 'a\0b')", std::string("SELECT 'a\0b'", 12)},
        {R"(SELECT '\%\_\q')", R"(SELECT '\%\_q')"},
        {R"(SELECT '\' OR 1=1 -- ')", "SELECT ''' OR 1=1 -- '"},
        {R"(SELECT "it\'s" FROM `a'b` -- don't)", R"(SELECT "it\'s" FROM `a'b` -- don't)"},
        {"SELECT 1 /* it's */, 'x\\'y'", "SELECT 1 /* it's */, 'x''y'"},
        {R"(SELECT 'unterminated\')", R"(SELECT 'unterminated\')"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_mysql_literals(c.mysql), c.engine) << c.mysql;
}

// Refused is for statements that do set autocommit but in a form not taken: GLOBAL, a value such
// as 2, a second setting, or a comment inside. None is for those that merely mention the word or
// read the setting.
TEST(MysqlAutocommit, SpellingsOfTheSetting) {
    const std::pair<std::string_view, AutocommitSet> cases[] = {
        {"SET AUTOCOMMIT = 0", AutocommitSet::Off},
        {"set autocommit=1;", AutocommitSet::On},
        {"SET @@autocommit := OFF", AutocommitSet::Off},
        {"SET SESSION autocommit = 'on'", AutocommitSet::On},
        {"SET @@session.autocommit = false ; ", AutocommitSet::Off},
        {"SET LOCAL autocommit = TRUE", AutocommitSet::On},
        {"SET GLOBAL autocommit = 0", AutocommitSet::Refused},
        {"SET autocommit = 2", AutocommitSet::Refused},
        {"SET autocommit = 0, sql_mode = ''", AutocommitSet::Refused},
        {"SET /* c */ autocommit = 0", AutocommitSet::Refused},
        {"SET sql_mode = 'autocommit'", AutocommitSet::None},
        {"SET NAMES utf8mb4 -- autocommit", AutocommitSet::None},
        {"SELECT @@autocommit", AutocommitSet::None},
    };
    for (const auto& [statement, expected] : cases) {
        EXPECT_EQ(read_autocommit_set(statement), expected) << statement;
    }
}

}  // namespace
}  // namespace qorkiv
