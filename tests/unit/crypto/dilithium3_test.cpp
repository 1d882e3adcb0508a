// Dilithium3: the round-3 samplers reproduce an independent round-3 v3.1 implementation byte
// for byte (tests/oracle/dilithium3_v31.js printed the digests below), and the shipped scheme
// is deterministic, verifies its own signatures and rejects every tampered part in order.
#include "crypto/dilithium3.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/dilithium3_samplers.h"
#include "crypto/sha256.h"
#include "hex_test_util.h"

namespace kivdb::test {
namespace {

// Checks key generation, signing and verification by comparing digests of whole keys and
// signatures with fixed values, then by editing single signature bytes and reading which error
// comes back. The offsets declared here locate the hint section, so a test can damage one field
// and leave the rest intact. Most of the tampering starts from one key pair and signature over
// "abc", built once and shared read-only; a test copies the signature before changing it.
// verify_text turns the result of a verification into plain text, which lets success and each
// refusal be compared in the same way.
constexpr std::size_t kHintsAt = 32 + 5 * 640;
// The signature is a 32-byte hash, five z polynomials of 640 bytes, 55 hint indices and six
// counts. The indices therefore start at 32 + 3200 = 3232 and the counts at 3287.
constexpr std::size_t kCountsAt = kHintsAt + 55;

Dilithium3Seed seed_of(std::uint8_t fill) {
    Dilithium3Seed seed;
    seed.fill(fill);
    return seed;
}

// 2^19 - v with v = 0xFFFFF: the first z coefficient decodes to -524287.
void push_first_z_out_of_range(Dilithium3Signature& s) {
    s[32] = 0xFF;
    s[33] = 0xFF;
    // Coefficients take 20 bits, so the first one ends in the low half of this byte. The high half
    // belongs to the second coefficient and must be left as it is.
    s[34] |= 0x0F;
}

std::string verify_text(const Dilithium3PublicKey& pk, std::string_view message,
                        const Dilithium3Signature& sig) {
    Status status = dilithium3_verify(pk, as_bytes(message), sig);
    return status ? "ok" : status.error();
}

struct Fixture {
    Dilithium3KeyPair pair = dilithium3_keygen(seed_of(42));
    // Members are initialised in declaration order, so pair has to stay above sig, which signs
    // with its secret key.
    Dilithium3Signature sig = dilithium3_sign(pair.secret_key, as_bytes("abc"));
};

const Fixture& fixture() {
    // Built on the first call and reused afterwards, which spares each test another key generation
    // and signing.
    static const Fixture f;
    return f;
}

}  // namespace

TEST(Dilithium3, Round3SamplersMatchReferenceImplementation) {
    struct Case {
        std::uint8_t seed_fill;
        std::string message;
        const char* public_key;
        const char* secret_key;
        const char* signature;
    };
    const Case cases[] = {
        {0, "", "9f2b6fd6211b5a41e89ada4c46679907ba4ac369253f1351a871cecb5bf4365e",
         "7965f56496802d212f25bb000d18059c160168416eb5e37e6d393eaef8e907d2",
         "4b793358efc7f756524b3806e0928a5e231e1a1514322d6eed99d9681f6a442c"},
        {7, "abcabcabcabcabcabcabc",
         "2fbae6dc757821f67f8e415e06d2c66ffef6dcb6650bcccc6ed8eff901bc07d5",
         "0f408cc81e9ff418e3a345bca07504c702df12caadc9ea1f5da48dd459b86e85",
         "a16eb1a5c473a5ef1a1844b36b28ec4fa0b73d61efd1924e2cd2965a52b8014e"},
    };
    for (const auto& c : cases) {
        const auto round3 = Dilithium3Samplers::Round3;
        // The same sampler choice has to go to keygen, sign and verify, because the default one
        // expands a seed differently.
        const Dilithium3KeyPair pair = dilithium3_keygen(seed_of(c.seed_fill), round3);
        EXPECT_EQ(sha256_hex(pair.public_key), c.public_key);
        EXPECT_EQ(sha256_hex(pair.secret_key), c.secret_key);
        const Dilithium3Signature sig =
            dilithium3_sign(pair.secret_key, as_bytes(c.message), round3);
        EXPECT_EQ(sha256_hex(sig), c.signature);
        EXPECT_TRUE(dilithium3_verify(pair.public_key, as_bytes(c.message), sig, round3).ok());
    }
}

TEST(Dilithium3, DeterministicAndSelfVerifying) {
    const Fixture& f = fixture();
    const Dilithium3KeyPair again = dilithium3_keygen(seed_of(42));
    EXPECT_EQ(again.public_key, f.pair.public_key);
    EXPECT_EQ(again.secret_key, f.pair.secret_key);
    EXPECT_EQ(dilithium3_sign(f.pair.secret_key, as_bytes("abc")), f.sig);
    EXPECT_EQ(verify_text(f.pair.public_key, "abc", f.sig), "ok");

    const Dilithium3Signature empty = dilithium3_sign(f.pair.secret_key, {});
    EXPECT_EQ(verify_text(f.pair.public_key, "", empty), "ok");
    // The shipped samplers make a different key from the round-3 ones.
    EXPECT_NE(dilithium3_keygen(seed_of(42), Dilithium3Samplers::Round3).public_key,
              f.pair.public_key);
}

TEST(Dilithium3, SecretCoefficientsAndHintsStayInRange) {
    for (std::uint8_t fill : {1, 2, 3}) {
        const Dilithium3KeyPair pair = dilithium3_keygen(seed_of(fill));
        // s1 and s2 as nibbles 4 - a: every one is at most 8.
        for (std::size_t i = 96; i < 96 + 11 * 128; ++i) {
            // The eleven secret polynomials of 256 nibbles take 128 bytes each, from byte 96 up to
            // 1504. A coefficient of -4 is stored as 8 and one of 4 as 0, so a nibble of 9 or more
            // is not a valid coefficient.
            ASSERT_LE(pair.secret_key[i] & 15, 8);
            ASSERT_LE(pair.secret_key[i] >> 4, 8);
        }
        const Dilithium3Signature sig = dilithium3_sign(pair.secret_key, as_bytes("m"));
        // Counts are running totals, so the sixth one is the number of hints in the whole
        // signature.
        EXPECT_LE(sig[kCountsAt + 5], 55);
        EXPECT_EQ(verify_text(pair.public_key, "m", sig), "ok");
    }
}

TEST(Dilithium3, TamperingFailsWithTheFirstFailingCheck) {
    const Fixture& f = fixture();
    const std::size_t hint_count = f.sig[kCountsAt + 5];
    struct Case {
        const char* what;
        void (*change)(Dilithium3Signature&, std::size_t hints);
        const char* expected;
    };
    // Byte 700 lies in the second z polynomial, where flipping its lowest bit moves one
    // coefficient by 16; that passes the format and norm checks and fails only at the final
    // comparison. The last case carries two faults at once, and its expected text proves that the
    // format is checked before the norm.
    const Case cases[] = {
        {"c~ bit", [](Dilithium3Signature& s, std::size_t) { s[3] ^= 0x10; },
         "Signature verification failed"},
        {"z bit", [](Dilithium3Signature& s, std::size_t) { s[700] ^= 0x01; },
         "Signature verification failed"},
        {"z out of range",
         [](Dilithium3Signature& s, std::size_t) { push_first_z_out_of_range(s); },
         "z norm too large"},
        {"count above 55", [](Dilithium3Signature& s, std::size_t) { s[kCountsAt + 5] = 56; },
         "Invalid signature format"},
        {"count decreasing",
         [](Dilithium3Signature& s, std::size_t) {
             s[kCountsAt + 4] = static_cast<std::uint8_t>(s[kCountsAt + 5] + 1);
         },
         "Invalid signature format"},
        {"non-zero padding",
         [](Dilithium3Signature& s, std::size_t hints) { s[kHintsAt + hints] = 1; },
         "Invalid signature format"},
        {"format before norm",
         [](Dilithium3Signature& s, std::size_t) {
             push_first_z_out_of_range(s);
             s[kCountsAt + 5] = 56;
         },
         "Invalid signature format"},
    };
    // With 55 hints there would be no padding byte, and the padding case would overwrite the first
    // count instead. The limit also keeps the raised fifth count at 55 or below.
    ASSERT_LT(hint_count, 55u);
    for (const auto& c : cases) {
        Dilithium3Signature sig = f.sig;
        c.change(sig, hint_count);
        EXPECT_EQ(verify_text(f.pair.public_key, "abc", sig), c.expected) << c.what;
    }
    EXPECT_EQ(verify_text(f.pair.public_key, "abd", f.sig), "Signature verification failed");
    Dilithium3PublicKey other = f.pair.public_key;
    other[100] ^= 0x04;
    EXPECT_EQ(verify_text(other, "abc", f.sig), "Signature verification failed");
    EXPECT_EQ(verify_text(dilithium3_keygen(seed_of(43)).public_key, "abc", f.sig),
              "Signature verification failed");
}

// Indices within one polynomial must increase; a hint moved off its place no longer verifies.
TEST(Dilithium3, HintIndicesMustIncrease) {
    const Fixture& f = fixture();
    Dilithium3Signature sig = f.sig;
    ASSERT_GE(sig[kCountsAt + 0], 2) << "fixture needs two hints in the first polynomial";
    // Two equal indices already break the rule. Both must belong to the first polynomial, hence
    // the check for two hints, because the order starts afresh with each polynomial.
    sig[kHintsAt + 1] = sig[kHintsAt];
    EXPECT_EQ(verify_text(f.pair.public_key, "abc", sig), "Invalid signature format");
}

}  // namespace kivdb::test
