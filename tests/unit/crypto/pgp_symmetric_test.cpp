// OpenPGP symmetric messages: AES-128 (FIPS-197), a PostgreSQL-written message, round trips
// and the refusals of wrong keys and damaged data.
#include "crypto/pgp_symmetric.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/libcrypto_cipher.h"
#include "hex_test_util.h"

namespace kivdb::test {

// FIPS-197 appendix C.1: in CFB mode the first output block is the cipher of the IV.
TEST(LibcryptoCipher, Aes128Fips197) {
    const auto key = from_hex("000102030405060708090a0b0c0d0e0f");
    const auto iv = from_hex("00112233445566778899aabbccddeeff");
    const std::vector<std::uint8_t> zeros(16, 0);
    auto out = aes_cfb(key, iv, zeros, true);
    ASSERT_TRUE(out);
    EXPECT_EQ(to_hex(as_bytes(*out)), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(PgpSymmetric, ReadsPostgresMessage) {
    // pgp_sym_encrypt('hi', 'k') from PostgreSQL 15.
    const auto message = from_hex(
        "c30d04070302f03aeb18ac2903be62d2330173c7dbc22a7ab7448082f6be6c4ac45b8f7bd37e0830f1b07c"
        "0d4e30617ac36133e798aa8f7941790529d706943d18b4dc6c");
    auto plain = pgp_sym_decrypt(message, "k");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, "hi");
    auto wrong = pgp_sym_decrypt(message, "K");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Wrong key or corrupt data");
}

TEST(PgpSymmetric, RoundTripsAndDetectsDamage) {
    for (const std::string& data : {std::string(), std::string("x"), std::string(10000, 'q')}) {
        auto message = pgp_sym_encrypt(as_bytes(data), "secret", true);
        ASSERT_TRUE(message);
        EXPECT_EQ(to_hex(as_bytes(*message)).substr(0, 8), "c30d0407");
        auto plain = pgp_sym_decrypt(as_bytes(*message), "secret");
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(*plain, data);
        // Flipped bytes and truncations across the whole message are refused, never misread.
        const std::size_t step = std::max<std::size_t>(3, message->size() / 24);
        for (std::size_t i = 0; i < message->size(); i += step) {
            std::string damaged = *message;
            damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
            EXPECT_FALSE(pgp_sym_decrypt(as_bytes(damaged), "secret")) << i;
            EXPECT_FALSE(pgp_sym_decrypt(as_bytes(message->substr(0, i)), "secret")) << i;
        }
    }
}

TEST(PgpSymmetric, RefusesEmptyKey) {
    EXPECT_FALSE(pgp_sym_encrypt(as_bytes(std::string_view("x")), "", true));
}

}  // namespace kivdb::test
