// Backend message encoders against hand-computed bytes.
#include "pg/backend_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "core/tag_warning.h"
#include "pg/startup_messages.h"

namespace kivdb::test {

namespace {

using namespace std::string_literals;

// Four bytes, most significant first, as the PostgreSQL protocol sends integers: 26 becomes 00 00
// 00 1A. The parameter is unsigned, so callers cast -1, which gives FF FF FF FF.
std::string int32_bytes(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

}  // namespace

TEST(BackendMessages, ErrorReadyAndCommandComplete) {
    std::string out;
    // A message's length counts its own four bytes but not the type letter. Here 0x1C = 28: 4 for
    // the length, 7 each for the S, V and C fields with their zero bytes, 2 for the empty M field
    // and 1 for the final zero. The s suffix on the literals matters: without it the text would
    // end at the first zero byte.
    qorkiv::append_error_response(out, "42000", "");
    EXPECT_EQ(out,
              "E\0\0\0\x1C"s
              "SERROR\0VERROR\0C42000\0M\0\0"s);

    out.clear();
    qorkiv::append_ready_for_query(out);
    EXPECT_EQ(out, "Z\0\0\0\x05I"s);
    out.clear();
    qorkiv::append_ready_for_query(out, qorkiv::kInTransaction);
    EXPECT_EQ(out, "Z\0\0\0\x05T"s);

    out.clear();
    // 0x0F = 15: 4 for the length, 10 for the tag and 1 for its closing zero.
    qorkiv::append_command_complete(out, "INSERT 0 1");
    EXPECT_EQ(out, "C\0\0\0\x0FINSERT 0 1\0"s);

    out.clear();
    qorkiv::append_empty_query_response(out);
    EXPECT_EQ(out, "I\0\0\0\x04"s);
}

TEST(BackendMessages, FailedResultIsOneErrorResponse) {
    // The four letters of the message raise the length from 28 to 0x20 = 32. Comparing the whole
    // output also proves that no RowDescription or CommandComplete goes with a failed result.
    const auto bytes = qorkiv::encode_result_text(QueryResult::error("boom"));
    EXPECT_EQ(bytes,
              "E\0\0\0\x20"s
              "SERROR\0VERROR\0C42000\0Mboom\0\0"s);
}

TEST(BackendMessages, TextRowsetWithNulls) {
    // Just the kNullCell marker means SQL NULL. Cells that hold the words NULL or null are
    // ordinary text and must arrive as such.
    auto result = QueryResult::rowset({{"a", 23, ValueType::Integer}},
                                      {{"7"}, {std::string(kNullCell)}, {"NULL"}, {"null"}});
    const std::string bytes = qorkiv::encode_result_text(result);
    // 26 = 4 for the length, 2 for the column count, 2 for the name with its zero, then 4 + 2 + 4
    // + 2 + 4 + 2 for table, attribute, type, size, modifier and format.
    std::string expected = "T"s + int32_bytes(26) + "\0\x01"s + "a\0"s + int32_bytes(0) + "\0\0"s +
                           int32_bytes(23) + "\xFF\xFF"s + int32_bytes(0xFFFFFFFF) + "\0\0"s;
    // 11 = 4 for the length, 2 for the cell count, 4 for the cell's length and 1 for its byte. A
    // NULL has the cell length -1 and no bytes after it, so its row is 10 long; the four-letter
    // words give 14.
    expected += "D"s + int32_bytes(11) + "\0\x01"s + int32_bytes(1) + "7";
    expected += "D"s + int32_bytes(10) + "\0\x01"s + int32_bytes(0xFFFFFFFF);
    expected += "D"s + int32_bytes(14) + "\0\x01"s + int32_bytes(4) + "NULL";
    expected += "D"s + int32_bytes(14) + "\0\x01"s + int32_bytes(4) + "null";
    expected += "C"s + int32_bytes(13) + "SELECT 4\0"s;
    EXPECT_EQ(bytes, expected);
}

TEST(BackendMessages, EmptyRowsetAndCommandTag) {
    auto empty = QueryResult::empty_with_columns({{"x", 25, ValueType::Text}});
    const std::string bytes = qorkiv::encode_result_text(empty);
    // The last 14 bytes are one CommandComplete: its type letter and the 13 that its length
    // counts.
    EXPECT_EQ(bytes.substr(bytes.size() - 14), "C"s + int32_bytes(13) + "SELECT 0\0"s);
    // Searching for the letter D is enough to rule out a DataRow, since neither the column name x
    // nor the tag SELECT 0 contains one.
    EXPECT_EQ(bytes.find('D'), std::string::npos);

    EXPECT_EQ(qorkiv::encode_result_text(QueryResult::command("CREATE TABLE")),
              "C"s + int32_bytes(17) + "CREATE TABLE\0"s);
}

// A warning carried after a row set's tag (the row cap's) goes out as a NoticeResponse before
// CommandComplete, whose tag is the statement's own without it.
TEST(BackendMessages, TagWarningIsANoticeBeforeTheTag) {
    // The tag says 3 while the row set holds one row, so the test also shows that the tag is taken
    // from the message and not counted from the rows.
    auto capped = QueryResult::rowset({{"x", 23, ValueType::Integer}}, {{"1"}});
    capped.message = tag_with_warning("UPDATE 3", "cut");
    const std::string bytes = qorkiv::encode_result_text(capped);
    // 35 = 4 for the length, 9 each for the S and V fields, 7 for the code, 5 for Mcut with its
    // zero, and 1 for the end.
    const std::string tail = "N"s + int32_bytes(35) + "SWARNING\0VWARNING\0C01000\0Mcut\0\0"s +
                             "C"s + int32_bytes(13) + "UPDATE 3\0"s;
    // Without this check a shorter output would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

    auto plain = QueryResult::rowset({{"x", 23, ValueType::Integer}}, {{"1"}});
    EXPECT_EQ(qorkiv::encode_result_text(plain).find("WARNING"), std::string::npos);
}

// A streamed row set is the same bytes as one encoded whole, handed on in pieces of about
// kStreamedBytes; when the client is gone, no CommandComplete claims the rows were sent.
TEST(BackendMessages, StreamedRowSetMatchesTheWholeEncoding) {
    std::vector<ResultRow> rows;
    // Each row takes 99 bytes plus the digits of i, about 3.1 MB in all. The total must stay well
    // above kStreamedBytes, or the check for at least two pieces below fails.
    for (int i = 0; i < 30'000; ++i) {
        rows.push_back({std::to_string(i), std::string(80, 'x'), std::string(kNullCell)});
    }
    const auto result = QueryResult::rowset(
        {{"i", 23, ValueType::Integer}, {"s", 25, ValueType::Text}, {"n", 25, ValueType::Text}},
        std::move(rows));
    std::string sent;
    // Bytes already waiting in the buffer must go out ahead of the row set, neither lost nor sent
    // twice.
    std::string out = "prior";
    std::size_t pieces = 0;
    // The sink empties the buffer itself and returns true to go on. What is left after its last
    // call stays in out for the caller to send, which is why the comparison joins sent and out.
    qorkiv::append_result(out, result, false, [&](std::string& chunk) {
        ++pieces;
        EXPECT_GE(chunk.size(), qorkiv::kStreamedBytes);
        sent += chunk;
        chunk.clear();
        return true;
    });
    EXPECT_GE(pieces, 2u);
    EXPECT_EQ(sent + out, "prior" + qorkiv::encode_result_text(result));

    std::string cut;
    // Returning false from the first call stands for a client that has gone; the tag, SELECT
    // 30000, must then not be written.
    qorkiv::append_result(cut, result, false, [](std::string&) { return false; });
    EXPECT_EQ(cut.find("SELECT 30000"), std::string::npos);
}

// Cell encodings themselves are tested with the binary formats (tests/unit/pg).
TEST(BackendMessages, BinaryResultKeepsTextForTypesWithoutBinaryForm) {
    // Type 23 has a binary form and 869 is sent as text, so a single row set has to mix both
    // formats, column by column.
    auto result = QueryResult::rowset({{"n", 23, ValueType::Integer}, {"i", 869, ValueType::Text}},
                                      {{"7", "10.0.0.1"}});
    const std::string bytes = qorkiv::encode_result_binary(result);
    // RowDescription: per column name, table, attribute, type, size, modifier, format.
    const std::string n_column = "n\0"s + int32_bytes(0) + "\0\0"s + int32_bytes(23) + "\0\x04"s +
                                 int32_bytes(static_cast<std::uint32_t>(-1)) + "\0\x01"s;
    const std::string i_column = "i\0"s + int32_bytes(0) + "\0\0"s + int32_bytes(869) +
                                 "\xFF\xFF"s + int32_bytes(static_cast<std::uint32_t>(-1)) +
                                 "\0\0"s;
    EXPECT_NE(bytes.find(n_column + i_column), std::string::npos);
    // Two cells: the integer 7 as four raw bytes, then eight characters of text, each preceded by
    // its length.
    const std::string row =
        "\0\x02"s + int32_bytes(4) + int32_bytes(7) + int32_bytes(8) + "10.0.0.1";
    EXPECT_NE(bytes.find(row), std::string::npos);
}

// A column read as stored names its table's OID and its attnum; a computed one names neither.
TEST(BackendMessages, RowDescriptionNamesTheSourceColumn) {
    // The two bytes of the column number differ, so a swapped byte order would show. The second
    // column keeps its defaults and must be sent with zero for both table and number.
    ResultColumn stored{"b", 20, ValueType::BigInt};
    stored.table_oid = 0x4001;
    stored.column_number = 0x0102;
    const auto result = QueryResult::rowset({stored, {"sum", 20, ValueType::BigInt}}, {{"1", "2"}});
    const std::string bytes = qorkiv::encode_result_text(result);
    const std::string columns = "b\0"s + int32_bytes(0x4001) + "\x01\x02"s + int32_bytes(20) +
                                "\xFF\xFF"s + int32_bytes(static_cast<std::uint32_t>(-1)) +
                                "\0\0"s + "sum\0"s + int32_bytes(0) + "\0\0"s + int32_bytes(20);
    EXPECT_NE(bytes.find(columns), std::string::npos);
}

TEST(StartupMessages, FixedReplies) {
    std::string out;
    qorkiv::append_auth_sasl(out);
    // 0x17 = 23: 4 for the length, 4 for the request code, 14 for the mechanism name with its
    // zero, and 1 for the zero that ends the list. The type letter makes it 24.
    EXPECT_EQ(out, "R\0\0\0\x17\0\0\0\x0ASCRAM-SHA-256\0\0"s);
    EXPECT_EQ(out.size(), 24u);

    out.clear();
    // The sizes and offsets below are fixed: AuthenticationOk takes the first 9 bytes, and the
    // last 37 are TimeZone (18), BackendKeyData (13) and ReadyForQuery (6), so they start at 224 -
    // 37 = 187. Adding a parameter or changing the length of one moves both 224 and 187.
    qorkiv::append_session_opening_block(out, "UTC", "ISO, MDY", {0x0102, 0xA0B0C0D0});
    EXPECT_EQ(out.size(), 224u);
    EXPECT_EQ(out.substr(0, 9), "R\0\0\0\x08\0\0\0\0"s);
    EXPECT_EQ(out.substr(9, 5), "S\0\0\0\x27"s);
    // The session's zone is the last ParameterStatus; BackendKeyData (the session id and its
    // cancel key) comes before ReadyForQuery.
    EXPECT_EQ(out.substr(187),
              "S\0\0\0\x11TimeZone\0UTC\0K\0\0\0\x0C\0\0\x01\x02\xA0\xB0\xC0\xD0Z\0\0\0\x05I"s);

    out.clear();
    qorkiv::append_auth_failure(out, "x");
    // This reply has no V field, unlike append_error_response, so its length is 4 + 7 + 7 + 3 + 1
    // = 22, or 0x16.
    EXPECT_EQ(out, "E\0\0\0\x16SFATAL\0C28P01\0Mx\0\0"s);
}

TEST(StartupMessages, ParametersAndSasl) {
    // The packet's length field is left at 0, so parsing does not depend on it. 196608 is 3 *
    // 65536, protocol version 3.0. The parameter app is one that the parser has no field for, and
    // it does not disturb the others.
    const std::string packet =
        int32_bytes(0) + int32_bytes(196608) + "user\0bob\0database\0db1\0app\0x\0\0"s;
    const auto params = qorkiv::parse_startup_parameters(packet);
    EXPECT_EQ(params.user, "bob");
    EXPECT_EQ(params.database, "db1");
    // With no pairs at all, not even the closing zero byte, the user and database fall back to
    // their defaults.
    const auto defaults = qorkiv::parse_startup_parameters(int32_bytes(0) + int32_bytes(196608));
    EXPECT_EQ(defaults.user, "admin");
    EXPECT_EQ(defaults.database, "kivdb");

    // The mechanism name ends with a zero byte, and the length that follows, 9, covers exactly the
    // client's first message.
    const auto first =
        qorkiv::decode_sasl_initial_response("SCRAM-SHA-256\0"s + int32_bytes(9) + "n,,n=,r=x");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "n,,n=,r=x");
    // A name without its zero byte and without a length is refused and not read as an empty
    // response.
    EXPECT_FALSE(qorkiv::decode_sasl_initial_response("SCRAM-SHA-256"));
    // With a length of -1 the rest of the packet is taken as the response, less its closing zero
    // byte.
    EXPECT_EQ(*qorkiv::decode_sasl_initial_response("M\0"s + int32_bytes(0xFFFFFFFF) + "ab\0"s),
              "ab");
}

// The "options" parameter as libpq sends PGOPTIONS: -c pairs, --name=value, escaped blanks.
TEST(StartupMessages, OptionsSettings) {
    using Settings = std::vector<std::pair<std::string, std::string>>;
    // In the second case -c is joined to its setting, so the name is lock_timeout and not
    // clock_timeout. Dashes in a long option's name become underscores, and a backslash keeps the
    // blank after it inside the value. A -c with nothing after it, an empty name, a setting
    // without = and an unknown switch are all dropped without an error.
    const struct {
        const char* options;
        Settings settings;
    } cases[] = {
        {"-c statement_timeout=1s", {{"statement_timeout", "1s"}}},
        {"-clock_timeout=3s  -c statement_timeout=500ms",
         {{"lock_timeout", "3s"}, {"statement_timeout", "500ms"}}},
        {"--lock-timeout=2s", {{"lock_timeout", "2s"}}},
        {"-c search_path=a,\\ b", {{"search_path", "a, b"}}},
        {"-c", {}},
        {"-c =5 -c novalue -x y", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qorkiv::parse_startup_options(c.options), c.settings) << c.options;
    }
    // The same parsing has to be reached through the startup packet, where the options arrive as
    // one parameter.
    const std::string packet =
        int32_bytes(0) + int32_bytes(196608) + "user\0u\0options\0-c statement_timeout=1s\0\0"s;
    EXPECT_EQ(qorkiv::parse_startup_parameters(packet).settings,
              (Settings{{"statement_timeout", "1s"}}));

    // After the length and the cancel request code come the session id and its key, the same two
    // values that BackendKeyData gave the client.
    const auto cancel = qorkiv::decode_cancel_request(int32_bytes(16) + int32_bytes(80877102) +
                                                      int32_bytes(7) + int32_bytes(0xA0B0C0D0));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->session, 7u);
    EXPECT_EQ(cancel->key, 0xA0B0C0D0u);
    // The stated length, 12, matches what is sent, so the refusal is due to the missing key and
    // not to a wrong length.
    EXPECT_FALSE(
        qorkiv::decode_cancel_request(int32_bytes(12) + int32_bytes(80877102) + int32_bytes(7)));
}

}  // namespace kivdb::test
