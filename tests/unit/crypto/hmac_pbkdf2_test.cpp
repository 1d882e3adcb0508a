// HMAC-SHA-256 against RFC 4231 and PBKDF2-HMAC-SHA-256 against RFC 7914.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hmac.h"
#include "crypto/pbkdf2.h"
#include "hex_test_util.h"

namespace kivdb::test {

// Runs HMAC-SHA-256 and PBKDF2 over tables of known inputs and compares the results as lower-case
// hex. The HMAC cases cover keys shorter than, equal to and longer than the 64-byte block, since a
// long key takes a different path. The PBKDF2 cases build on that HMAC and check both ways of
// calling it, one filling a caller's buffer and one returning a single 32-byte block. The last
// test fixes the result for the wallet's own iteration count.
TEST(HmacSha256, Rfc4231Vectors) {
    struct Case {
        std::vector<std::uint8_t> key;
        std::string data;
        const char* hex;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {from_hex("4a656665"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<std::uint8_t>(20, 0xaa), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::vector<std::uint8_t>(131, 0xaa),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::vector<std::uint8_t>(131, 0xaa),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(hmac_sha256(c.key, as_bytes(c.data))), c.hex) << c.data;
    }
}

// A 64-byte key is used as it is; a 65-byte key is replaced by its digest.
TEST(HmacSha256, BlockSizedKeys) {
    const std::string key64(64, 'k');
    const std::string key65(65, 'k');
    // This value catches a comparison that is off by one: hashing a key of exactly 64 bytes would
    // give a different result.
    EXPECT_EQ(to_hex(hmac_sha256(as_bytes(key64), {})),
              "83026a325aaee70e36cfe607536aa1054104ad1077c36134810d4ccded1ccd3b");
    EXPECT_EQ(to_hex(hmac_sha256(as_bytes(key65), {})),
              "41f1c4cc3107cd5b8d92460f61032902bfdb06484eef17e861b83a5012d3b7f3");
    // The 32-byte digest is itself shorter than a block and is used directly, so both calls end up
    // with the same padded key.
    EXPECT_EQ(hmac_sha256(as_bytes(key65), {}), hmac_sha256(sha256_digest(key65), {}));
}

TEST(Pbkdf2HmacSha256, Rfc7914Vectors) {
    struct Case {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        const char* hex;
    };
    // One iteration isolates how the salt and block number are fed in, while 80000 iterations
    // exercise the repeated HMAC and the XOR of its results.
    const Case cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const auto& c : cases) {
        // The size of the buffer sets how much is derived. 64 bytes need two 32-byte blocks, so
        // the second block's number is tested as well.
        std::vector<std::uint8_t> out(64);
        pbkdf2_hmac_sha256(as_bytes(c.password), as_bytes(c.salt), c.iterations, out);
        EXPECT_EQ(to_hex(out), c.hex) << c.password;
        // The one-block form is the first 32 bytes of the same output.
        EXPECT_EQ(to_hex(pbkdf2_hmac_sha256(as_bytes(c.password), as_bytes(c.salt), c.iterations)),
                  std::string(c.hex).substr(0, 64));
    }
}

// The wallet's derivation: an empty password and a 32-byte salt at 600,000 iterations.
TEST(Pbkdf2HmacSha256, WalletIterationsWithEmptyPassword) {
    const std::vector<std::uint8_t> salt =
        from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // The expected value is tied to kWalletPbkdf2Iterations. Changing that constant fails here,
    // and it would also change the key derived from a salt that is already stored in a wallet
    // file.
    EXPECT_EQ(to_hex(pbkdf2_hmac_sha256({}, salt, kWalletPbkdf2Iterations)),
              "a00b7d19cc56f42f9d751832864661da957f678c23f5e0a5a1733f40d2d659ab");
}

}  // namespace kivdb::test
