// Refusing texts that are not UTF-8, in PostgreSQL's words.
#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {
namespace {

using namespace std::string_literals;

TEST(TextEncoding, NamesTheBytesOfTheFirstBadCharacter) {
    const struct {
        std::string text;
        const char* bytes;  // nullptr: the text is valid
        std::size_t at;
    } cases[] = {
        {"", nullptr, 0},
        {"plain ünïcödé 表 😀", nullptr, 0},
        {"a\xff"
         "b",
         "0xff", 1},
        {"\x80", "0x80", 0},
        // The bytes its lead byte announces, as many as are left.
        {"ab\xe2\x28\xa1z", "0xe2 0x28 0xa1", 2},
        {"\xf0\x9f\x98", "0xf0 0x9f 0x98", 0},
        {"x\xc3", "0xc3", 1},
        {"\xed\xa0\x80", "0xed 0xa0 0x80", 0},  // a surrogate
        {"\xc0\xaf", "0xc0 0xaf", 0},           // an overlong form
        {"a\0b"s, "0x00", 1},
        {"\xe2\x82\xac\0"s, "0x00", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto message = invalid_utf8_message(c.text);
        if (c.bytes == nullptr) {
            EXPECT_FALSE(message.has_value());
            EXPECT_EQ(first_invalid_text_byte(c.text), c.text.size());
            continue;
        }
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(*message, "invalid byte sequence for encoding \"UTF8\": "s + c.bytes);
        EXPECT_EQ(first_invalid_text_byte(c.text), c.at);
    }
}

}  // namespace
}  // namespace kivdb::test
