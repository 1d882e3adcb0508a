// The libcrypto digests against FIPS 180 example values for "abc" and the empty input.
#include "crypto/libcrypto_digest.h"

#include <gtest/gtest.h>

#include "hex_test_util.h"

namespace kivdb::test {

// Hashes short texts with each listed libcrypto digest and compares the hex with known values.
TEST(LibcryptoDigest, MatchesKnownDigests) {
    struct Case {
        LibcryptoDigest kind;
        const char* input;
        const char* hex;
    };
    const Case cases[] = {
        {LibcryptoDigest::kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {LibcryptoDigest::kSha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {LibcryptoDigest::kSha224, "abc",
         "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {LibcryptoDigest::kSha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
         "8086072ba1e7cc2358baeca134c825a7"},
        {LibcryptoDigest::kSha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        // Comparing the full text also checks the digest's length: 20 bytes give 40 digits for
        // SHA-1, and 64 bytes give 128 for SHA-512. The returned digest lives until the end of the
        // statement, so viewing it as bytes here is valid.
        EXPECT_EQ(to_hex(as_bytes(libcrypto_digest(c.kind, std::string_view(c.input)))), c.hex)
            << c.input;
    }
}

}  // namespace kivdb::test
