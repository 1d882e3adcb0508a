// The process key pair and the hex forms of keys and signatures.
#include "crypto/server_keypair.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/hex.h"

namespace kivdb::test {

// Checks that asking twice for the process key pair gives one and the same pair, and that
// signatures and public keys survive their hex forms. The first test signs a message with the
// shared pair, then verifies the signature as written, in upper case and after damage. The second
// test needs no real key: it parses a mostly zero one, spelled in accepted and refused ways.
TEST(ServerKeypair, MadeOnceAndSignsVerifiably) {
    auto first = server_pq_keypair();
    auto second = server_pq_keypair();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, *second);
    const Dilithium3KeyPair& pair = **first;
    const std::string sig = dilithium3_sign_hex(as_bytes("abc"), pair.secret_key);
    ASSERT_EQ(sig.size(), 6586u);
    EXPECT_TRUE(dilithium3_verify_hex(as_bytes("abc"), sig, pair.public_key));

    std::string upper = sig;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(dilithium3_verify_hex(as_bytes("abc"), upper, pair.public_key));
    for (const char* bad : {"+", "-", "g", "\xc3"}) {
        std::string changed = sig;
        // Index 10 is the high digit of byte 5, so the length stays right and only the character
        // is wrong.
        changed[10] = bad[0];
        EXPECT_FALSE(dilithium3_verify_hex(as_bytes("abc"), changed, pair.public_key)) << bad;
    }
    EXPECT_FALSE(dilithium3_verify_hex(as_bytes("abc"), sig.substr(1), pair.public_key));
    EXPECT_FALSE(dilithium3_verify_hex(as_bytes("abc"), sig + "0", pair.public_key));
}

// A byte may be written "+d" for the digit d; anything else that is not two hex digits fails.
TEST(ServerKeypair, PublicKeyHexAcceptsPlusDigitPairs) {
    Dilithium3PublicKey key{};
    key[0] = 0x0a;
    key[1] = 0x07;
    key[2] = 0xAB;
    std::string hex = bytes_to_hex(key);
    // "+A" must read as 0x0a and "+7" as 0x07, the first two bytes of the key.
    hex.replace(0, 4, "+A+7");
    hex.replace(4, 2, "aB");
    auto parsed = dilithium3_public_key_from_hex(hex);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, key);

    for (const char* pair : {"-7", "7-", "++", "g0", " 1"}) {
        std::string bad = bytes_to_hex(key);
        bad.replace(8, 2, pair);
        EXPECT_FALSE(dilithium3_public_key_from_hex(bad).ok()) << pair;
    }
    // One whole byte too few, then one too many: the digits still pair up, so only the length can
    // be refused.
    EXPECT_FALSE(dilithium3_public_key_from_hex(bytes_to_hex(key).substr(2)).ok());
    EXPECT_FALSE(dilithium3_public_key_from_hex(bytes_to_hex(key) + "00").ok());
}

}  // namespace kivdb::test
