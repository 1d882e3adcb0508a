// The backup cipher envelope: key derivation, keystream, sealing limits and opening failures.
#include "backup/envelope_cipher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "persistence/byte_order.h"
#include "persistence/crc32.h"

namespace kivdb::test {
namespace {

// Seals and opens cipher envelopes in memory and checks the header fields, keystream, limits and
// failure counts. The keyed helper follows the order the tests depend on: the master key is set
// first, then key id 1 is added, whose slot key is derived from it. Both function arguments are
// zero_clock, which makes results repeatable from one cipher to the next. A size of 0 is how
// sealing and opening report failure.
std::unique_ptr<EnvelopeCipher> keyed(std::string_view key_text) {
    auto cipher = std::make_unique<EnvelopeCipher>(zero_clock, zero_clock);
    envelope_set_master_key(*cipher, key_text);
    envelope_add_key(*cipher, 1);
    return cipher;
}

// The envelope is built in the cipher's own output buffer, so it is copied out before another seal
// can overwrite it. A refused seal gives an empty string.
std::string sealed(EnvelopeCipher& cipher, std::string_view plaintext) {
    const std::size_t n = envelope_seal(cipher, 1, as_bytes(plaintext));
    return {reinterpret_cast<const char*>(cipher.output.data()), n};
}

// The size of out is the room offered for the plaintext, so the caller must size it before the
// call.
std::size_t open_into(EnvelopeCipher& cipher, std::string_view envelope, std::string& out) {
    return envelope_open(cipher, as_bytes(envelope),
                         {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
}

TEST(EnvelopeCipher, MasterKeyFromShortAndLongTexts) {
    const struct {
        std::string text;
    } cases[] = {
        {""}, {"Key12"}, {std::string(31, 'a')}, {std::string(32, 'b')}, {std::string(40, 'c')}};
    for (const auto& c : cases) {
        EnvelopeCipher cipher(zero_clock, zero_clock);
        envelope_set_master_key(cipher, c.text);
        const Sha256Digest digest = sha256_digest(c.text);
        for (std::size_t i = 0; i < 32; ++i) {
            // The key text fills the first bytes, and the rest comes from its digest at the same
            // index, not from the digest's start. For "Key12", bytes 0 to 4 are the text and bytes
            // 5 to 31 are digest[5] to digest[31].
            const auto expected =
                i < c.text.size() ? static_cast<std::uint8_t>(c.text[i]) : digest[i];
            ASSERT_EQ(cipher.master_key[i], expected) << c.text.size() << " bytes, at " << i;
        }
        EXPECT_TRUE(cipher.master_key_set);
    }
    // Texts that share their first 32 bytes are the same key.
    EXPECT_EQ(keyed(std::string(32, 'k') + "x")->master_key,
              keyed(std::string(32, 'k'))->master_key);
}

TEST(EnvelopeCipher, SealsAsTheKeystreamDefinesIt) {
    auto cipher = keyed("Key1");
    const std::string plain = "a plaintext longer than one 32-byte keystream block, to see block 1";
    const std::string envelope = sealed(*cipher, plain);
    // The ciphertext is as long as the plaintext and follows a 32-byte header.
    ASSERT_EQ(envelope.size(), plain.size() + 32);
    EXPECT_EQ(envelope.substr(0, 5), std::string("RCNE\x01", 5));
    EXPECT_EQ(envelope[5], 1);                                  // generation
    EXPECT_EQ(get_le<std::uint32_t>(envelope.substr(6)), 1u);   // key id
    EXPECT_EQ(get_le<std::uint64_t>(envelope.substr(10)), 0u);  // counter
    EXPECT_EQ(get_le<std::uint32_t>(envelope.substr(18)), plain.size());
    EXPECT_EQ(get_le<std::uint32_t>(envelope.substr(22)), plain.size());
    // The checksum is taken over the plaintext, so it can be verified just after decryption.
    EXPECT_EQ(get_le<std::uint32_t>(envelope.substr(26)), wal_crc32(plain));
    // Slot key = SHA-256(master key, 1 as u32); block j = SHA-256(slot key, nonce, j as u64).
    std::string label(reinterpret_cast<const char*>(cipher->master_key.data()), 32);
    put_le<std::uint32_t>(label, 1);
    const Sha256Digest slot_key = sha256_digest(label);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        std::string block_input(reinterpret_cast<const char*>(slot_key.data()), 32);
        // The nonce is sixteen zero bytes for this first seal.
        block_input.append(16, '\0');
        // The plaintext has 67 bytes and so spans three blocks: byte 31 uses block 0, byte 32
        // starts block 1, and byte 66 is at index 2 of block 2.
        put_le<std::uint64_t>(block_input, i / 32);
        const auto key_byte = sha256_digest(block_input)[i % 32];
        ASSERT_EQ(static_cast<std::uint8_t>(envelope[32 + i] ^ key_byte),
                  static_cast<std::uint8_t>(plain[i]))
            << i;
    }
}

TEST(EnvelopeCipher, SealingLimitAndCounters) {
    auto cipher = keyed("k");
    // The largest plaintext plus the 32-byte header is exactly 65,536 bytes. One byte more is
    // refused, and the refusal does not count as a seal.
    EXPECT_EQ(envelope_seal(*cipher, 1, as_bytes(std::string(65'504, 'x'))), 65'536u);
    EXPECT_EQ(envelope_seal(*cipher, 1, as_bytes(std::string(65'505, 'x'))), 0u);
    EXPECT_EQ(cipher->counters.seals, 1u);
    // Key id 2 was not added to this cipher, so there is nothing to seal with.
    EXPECT_EQ(envelope_seal(*cipher, 2, as_bytes(std::string("x"))), 0u);

    auto twice = keyed("k");
    const std::string first = sealed(*twice, "same");
    const std::string second = sealed(*twice, "same");
    EXPECT_EQ(get_le<std::uint64_t>(first.substr(10)), 0u);
    EXPECT_EQ(get_le<std::uint64_t>(second.substr(10)), 1u);
    // The text and key are the same, so the advancing counter is what has to change the keystream.
    EXPECT_NE(first.substr(32), second.substr(32));
    EXPECT_EQ(sealed(*keyed("k"), "same"), first);  // one key text, one keystream
}

TEST(EnvelopeCipher, OpensAndCountsEachFailure) {
    auto sealer = keyed("Key1");
    const std::string envelope = sealed(*sealer, "secret rows");
    std::string out(64, '\0');

    auto opener = keyed("Key1");
    // The opened size is the plaintext's 11 bytes, not the 64 that out can hold.
    ASSERT_EQ(open_into(*opener, envelope, out), 11u);
    EXPECT_EQ(out.substr(0, 11), "secret rows");
    EXPECT_EQ(opener->counters.opens, 1u);

    std::string flipped = envelope;
    // Offset 35 is the fourth ciphertext byte, past the header, so the envelope still parses and
    // the checksum has to catch the change.
    flipped[35] ^= 0x10;
    EXPECT_EQ(open_into(*opener, flipped, out), 0u);
    EXPECT_EQ(opener->integrity_failures, 1u);

    auto wrong = keyed("key1");
    EXPECT_EQ(open_into(*wrong, envelope, out), 0u);
    // A wrong key is counted as an integrity failure, because the envelope names key id 1 and the
    // opener has that id. The texts differ only in the case of one letter.
    EXPECT_EQ(wrong->integrity_failures, 1u);

    std::string other_id = envelope;
    // Offset 6 is the low byte of the key id, so the envelope now asks for key 2, which the opener
    // lacks.
    other_id[6] = 2;
    EXPECT_EQ(open_into(*opener, other_id, out), 0u);
    EXPECT_EQ(opener->key_not_found_failures, 1u);

    std::string small(5, '\0');
    EXPECT_EQ(open_into(*opener, envelope, small), 0u);                    // no room
    EXPECT_EQ(open_into(*opener, envelope.substr(0, 40), out), 0u);        // bytes missing
    EXPECT_EQ(open_into(*opener, "VLBAK" + envelope.substr(5), out), 0u);  // not an envelope
    // The three refusals above fail before any key or checksum is at issue, so both counters stay
    // at 1.
    EXPECT_EQ(opener->integrity_failures, 1u);
    EXPECT_EQ(opener->key_not_found_failures, 1u);
}

TEST(EnvelopeCipher, SlotsStopAtSixteenAndNeedANonceSource) {
    EnvelopeCipher cipher(zero_clock, zero_clock);
    // The seventeenth add finds the table full and is ignored. Slots are counted from 0, so id 16
    // is at index 15 and id 17 is not found.
    for (std::uint32_t id = 1; id <= 17; ++id) envelope_add_key(cipher, id);
    EXPECT_EQ(cipher.slot_count, 16u);
    EXPECT_EQ(envelope_find_slot(cipher, 16), 15);
    EXPECT_EQ(envelope_find_slot(cipher, 17), -1);

    EnvelopeCipher no_nonce(zero_clock, nullptr);
    // Without a nonce source the key is not added at all, so the slot count stays 0.
    envelope_add_key(no_nonce, 1);
    EXPECT_EQ(no_nonce.slot_count, 0u);
}

}  // namespace
}  // namespace kivdb::test
