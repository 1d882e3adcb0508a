// MD5 against RFC 1321 digests, including lengths that straddle the padding boundary.
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {

// Compares MD5 hex digests of short and block-sized inputs with known values.
TEST(Md5, MatchesKnownDigests) {
    struct Case {
        std::string input;
        const char* hex;
    };
    // Padding adds at least nine bytes. 56 + 9 = 65 no longer fits a 64-byte block, so that input
    // needs a second one, as does a full 64.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5_hex(c.input), c.hex) << c.input.size();
}

}  // namespace kivdb::test
