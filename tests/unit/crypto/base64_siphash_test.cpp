// Base64 round trips and refusals; SipHash-2-4 against the reference vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/siphash.h"
#include "hex_test_util.h"

namespace kivdb::test {

// Checks Base64 in both directions on standard vectors, then the strictness of the decoder, then
// SipHash-2-4 with a fixed key. The plain texts grow from zero to six bytes, so each padding
// length is met.
TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(as_bytes(plain)), encoded);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    // These bytes encode to both + and /, the two characters in which the standard and URL-safe
    // alphabets differ, and include a zero byte.
    const std::vector<std::uint8_t> all = from_hex("fbff00fe7f80");
    EXPECT_EQ(base64_encode(all), "+/8A/n+A");
    EXPECT_EQ(base64_decode("+/8A/n+A"), all);
}

// Besides bad length, padding and characters, the decoder refuses leftover bits that are not zero.
// Zh== would yield the same byte as Zg==, so accepting it would give one value two spellings.
TEST(Base64, RefusesNonCanonicalText) {
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zm=v", "Zm9v\n", "Zm 9v",
                            "Zh==", "Zm9=", "Zm9v!A==", "Zg==Zg=="}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

TEST(SipHash24, ReferenceVectors) {
    SipHashKey key;
    for (std::uint8_t i = 0; i < 16; ++i) key[i] = i;
    std::vector<std::uint8_t> message;
    EXPECT_EQ(siphash24(key, message), 0x726fdb47dd0e0e31ULL);
    // Fifteen bytes are one full 8-byte word and a tail of seven; the sixteenth byte added below
    // completes the second word and leaves no tail.
    for (std::uint8_t i = 0; i < 15; ++i) message.push_back(i);
    EXPECT_EQ(siphash24(key, message), 0xa129ca6149be45e5ULL);
    message.push_back(15);
    EXPECT_EQ(siphash24(key, message), 0x3f2acc7f57c29bdbULL);
}

}  // namespace kivdb::test
