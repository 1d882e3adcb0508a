// The extended-protocol codec and the binary transfer formats, on byte fixtures.
#include "pg/extended_messages.h"

#include <gtest/gtest.h>

#include "pg/backend_messages.h"
#include "pg/binary_format.h"

namespace kivdb::test {

namespace {

using namespace std::string_literals;

// Writes through the codec's own append_int16, so these fixtures share its byte order. The order
// itself is pinned by the case further down that spells -2 out as the literal bytes FF FE, high
// byte first.
std::string be16(std::int16_t v) {
    std::string out;
    qorkiv::append_int16(out, v);
    return out;
}

// Two calls in a row make a 64-bit field, high half first: be32(1) + be32(0) is 1 * 2^32 =
// 4294967296, and be32(-1) + be32(-1'000'000) is -1,000,000 in two's complement.
std::string be32(std::int32_t v) {
    std::string out;
    qorkiv::append_int32(out, v);
    return out;
}

TEST(ExtendedMessages, DecodesBindAndParse) {
    // Reads as portal, statement, one format code (1), two values (length 4 holding 42, then
    // length -1), and one result format code (1). The s suffix keeps the zero bytes that end the
    // names; a plain literal would stop at the first one.
    const std::string bind = "p1\0s1\0"s + be16(1) + be16(1) + be16(2) + be32(4) + be32(42) +
                             be32(-1) + be16(1) + be16(1);
    const auto message = qorkiv::decode_bind(bind);
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(message->portal, "p1");
    EXPECT_EQ(message->statement, "s1");
    EXPECT_EQ(message->parameter_formats, std::vector<std::int16_t>{1});
    ASSERT_EQ(message->values.size(), 2u);
    EXPECT_EQ(message->values[0], be32(42));
    // Length -1 means NULL and has no bytes after it, so the be16 that follows in the fixture is
    // already the count of result formats. A NULL must stay distinct from a value of length 0.
    EXPECT_FALSE(message->values[1].has_value());
    EXPECT_EQ(message->result_formats, std::vector<std::int16_t>{1});

    const auto parse = qorkiv::decode_parse("s\0SELECT $1\0"s + be16(1) + be32(23));
    ASSERT_TRUE(parse.ok());
    EXPECT_EQ(parse->query, "SELECT $1");
    EXPECT_EQ(parse->parameter_types, std::vector<std::int32_t>{23});

    // The zero byte alone is a portal name of no characters. Without the s suffix the literal
    // would add nothing to the string and the row limit would be read as the name.
    const auto execute = qorkiv::decode_execute("\0"s + be32(5));
    ASSERT_TRUE(execute.ok());
    EXPECT_EQ(execute->max_rows, 5);
    const auto target = qorkiv::decode_target("Pcur\0"s);
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(target->kind, 'P');
    EXPECT_EQ(target->name, "cur");
}

TEST(ExtendedMessages, RefusesMalformedBodies) {
    // Each body breaks one rule, named beside it. In the last one the list announces two format
    // codes but two bytes remain, enough for one.
    const std::string bad_bodies[] = {
        "p\0s\0"s + be16(0) + be16(1) + be32(-2) + be16(0),          // length below -1
        "p\0s\0"s + be16(0) + be16(1) + be32(10) + "abc" + be16(0),  // value past the end
        "p\0s"s,                                                     // no terminator
        "p\0s\0"s + be16(0) + be16(0) + be16(0) + "x",               // trailing byte
        "p\0s\0"s + be16(2) + be16(0),                               // short format list
    };
    for (const auto& body : bad_bodies) EXPECT_FALSE(qorkiv::decode_bind(body).ok());
    // The query lacks its closing zero byte here. The lines below refuse a target kind of X, a
    // target body without even a kind byte, and a row limit of two bytes where four are needed.
    EXPECT_FALSE(qorkiv::decode_parse("s\0SELECT 1"s).ok());
    EXPECT_FALSE(qorkiv::decode_target("X\0"s).ok());
    EXPECT_FALSE(qorkiv::decode_target(""s).ok());
    EXPECT_FALSE(qorkiv::decode_execute("\0"s + be16(1)).ok());
}

TEST(BinaryFormat, DecodesParameters) {
    struct Case {
        std::int32_t oid;
        std::string bytes;
        std::string text;  // empty: refused
    };
    // A 1700 value is a digit count, a weight, a sign, a display scale and base-10000 digits.
    // Digits 12 and 34 at weight 1 give 12 * 10000 + 34 = 120034; digit 500 at weight -1 gives 500
    // / 10000 = 0.05. A digit of 10000 is out of range and refused. Types 1082 and 1114 count days
    // and microseconds from 2000-01-01, so negative values fall in 1999. Type 3802 needs a leading
    // version byte 1, which the bare "{}" lacks.
    const Case cases[] = {
        {23, be32(-7), "-7"},
        {21, be16(300), "300"},
        {20, be32(1) + be32(0), "4294967296"},
        {16, "\x01", "true"},
        {701, "\x3F\xF8\0\0\0\0\0\0"s, "1.5"},
        {700, "\x3D\xCC\xCC\xCD"s, "0.1"},
        {1082, be32(0), "2000-01-01"},
        {1082, be32(-1), "1999-12-31"},
        {1114, be32(0) + be32(1'500'000), "2000-01-01 00:00:01.5"},
        {1114, be32(-1) + be32(-1'000'000), "1999-12-31 23:59:59"},
        {1700, be16(2) + be16(0) + be16(0) + be16(2) + be16(1) + be16(2500), "1.25"},
        {1700, be16(1) + be16(-1) + be16(0x4000) + be16(2) + be16(500), "-0.05"},
        {1700, be16(2) + be16(1) + be16(0) + be16(0) + be16(12) + be16(34), "120034"},
        {1700, be16(0) + be16(0) + be16(static_cast<std::int16_t>(0xC000)) + be16(0), "NaN"},
        {25, "O'Neil", "O'Neil"},
        {0, "$1", "$1"},
        {17, "\x01\xAB"s, "\\x01ab"},
        {3802, "\x01{\"a\": 1}"s, "{\"a\": 1}"},
        {3802, "{}", ""},
        {23, be16(1), ""},
        {1700, be16(1) + be16(0) + be16(0) + be16(0) + be16(10000), ""},
        {25, "a\0b"s, ""},
        {1186, be32(0), ""},
        // An interval is microseconds, days and months.
        {1186, be32(0) + be32(1'500'000) + be32(-2) + be32(14), "1 year 2 mons -2 days +00:00:01.5"},
    };
    for (const auto& c : cases) {
        const auto text = qorkiv::decode_binary_parameter(c.bytes, c.oid);
        // Empty text marks a refusal, so this table cannot hold a case that rightly decodes to an
        // empty string; such a case would need a check of its own.
        if (c.text.empty()) {
            EXPECT_FALSE(text.ok()) << c.oid;
        } else {
            ASSERT_TRUE(text.ok()) << c.oid << ": " << text.error();
            EXPECT_EQ(*text, c.text) << c.oid;
        }
    }
}

TEST(BinaryFormat, EncodesCellsFromTheirText) {
    struct Case {
        std::int32_t oid;
        std::string cell;
        std::string bytes;  // length field and bytes
    };
    // An integer too big for type 23 is clamped to 2147483647, and text that is no number becomes
    // NaN under 1700. Trailing zero digit groups are dropped while the scale stays: "120000" is
    // the one digit 12 at weight 1, and "0.00" has no digits but scale 2. In the 1266 case
    // 10:00:00.5 is 36,000,500,000 microseconds, which is 8 * 2^32 + 1,640,761,632.
    const Case cases[] = {
        {16, "t", be32(1) + "\x01"},
        {23, "+42", be32(4) + be32(42)},
        {23, "4294967296", be32(4) + be32(2147483647)},
        {21, "-2", be32(2) + "\xFF\xFE"},
        {20, "1", be32(8) + be32(0) + be32(1)},
        {701, "1.5", be32(8) + "\x3F\xF8\0\0\0\0\0\0"s},
        {1082, "2000-01-02", be32(4) + be32(1)},
        {1082, "1999-12-31", be32(4) + be32(-1)},
        {1114, "2000-01-01 00:00:01.25", be32(8) + be32(0) + be32(1'250'000)},
        {1114, "1999-12-31 23:59:59", be32(8) + be32(-1) + be32(-1'000'000)},
        {1700, "1.25", be32(12) + be16(2) + be16(0) + be16(0) + be16(2) + be16(1) + be16(2500)},
        {1700, "-0.50", be32(10) + be16(1) + be16(-1) + be16(0x4000) + be16(2) + be16(5000)},
        {1700, "120000", be32(10) + be16(1) + be16(1) + be16(0) + be16(0) + be16(12)},
        {1700, "0.00", be32(8) + be16(0) + be16(0) + be16(0) + be16(2)},
        {1700, "abc",
         be32(8) + be16(0) + be16(0) + be16(static_cast<std::int16_t>(0xC000)) + be16(0)},
        {2950, "00112233-4455-6677-8899-aabbccddeeff",
         be32(16) + "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF"s},
        {17, "\\x01ab", be32(2) + "\x01\xAB"},
        {25, "text", be32(4) + "text"},
        {3802, "[1, 2]", be32(7) + "\x01[1, 2]"},
        // timetz: the time's microseconds, then the zone in seconds west of UTC.
        {1266, "10:00:00.5-03:30", be32(12) + be32(8) + be32(1'640'761'632) + be32(12'600)},
        {1186, "-1 mons +2 days -00:00:00.5", be32(16) + be32(-1) + be32(-500'000) + be32(2) + be32(-1)},
    };
    for (const auto& c : cases) {
        // The encoder appends, so each case needs a fresh string; the comparison then covers the
        // length field as well as the bytes after it.
        std::string out;
        qorkiv::append_binary_cell(out, c.cell, c.oid);
        EXPECT_EQ(out, c.bytes) << c.oid << " " << c.cell;
    }
    EXPECT_TRUE(qorkiv::binary_output_supported(1186));
    EXPECT_TRUE(qorkiv::binary_output_supported(1266));
    // A type without a binary form has to be reported as such, so this check keeps the function
    // from simply answering true.
    EXPECT_FALSE(qorkiv::binary_output_supported(869));
    EXPECT_TRUE(qorkiv::binary_output_supported(1700));
    EXPECT_TRUE(qorkiv::binary_output_supported(3802));
}

}  // namespace

}  // namespace kivdb::test
