// UTF-8 repair: each maximal invalid prefix becomes one U+FFFD, wherever it sits among the
// ASCII runs that are read eight bytes at a time.
#include "core/text_util.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {
namespace {

TEST(TextUtil, SanitizeUtf8ReplacesEachInvalidPrefixOnce) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
        std::size_t first_invalid;
    };
    const Case cases[] = {
        {"", "", 0},
        {"plain ascii, longer than one word", "plain ascii, longer than one word", 33},
        {"\x80", r, 0},
        {"abcdefgh\xFFijk", "abcdefgh" + r + "ijk", 8},
        {"abcdefg\xC3", "abcdefg" + r, 7},  // cut short at the end
        {"abcdefghij\xC3\xA9z", "abcdefghij\xC3\xA9z", 13},
        {"a\xE2\x82\xAC"
         "bcdefghijk\xE0\x80\x80",
         "a\xE2\x82\xAC"
         "bcdefghijk" +
             r,
         14},
        {"\xED\xA0\x80xxxxxxxx", r + "xxxxxxxx", 0},  // a surrogate
        {"12345678\xF4\x90\x80\x80!", "12345678" + r + "!", 8},
        {"\xF0\x9F\x98\x80"
         "12345678",
         "\xF0\x9F\x98\x80"
         "12345678",
         12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
        EXPECT_EQ(first_invalid_utf8(c.in), c.first_invalid) << c.in;
    }
}

}  // namespace
}  // namespace kivdb::test
