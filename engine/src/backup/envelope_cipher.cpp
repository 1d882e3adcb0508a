// The envelope's key derivation, keystream, sealing and opening.
#include "backup/envelope_cipher.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "crypto/sha256.h"
#include "crypto/zeroize.h"
#include "persistence/byte_order.h"
#include "persistence/crc32.h"

namespace kivdb {
namespace {

constexpr std::uint32_t kEnvelopeMagic = 0x454E4352;  // "RCNE" in the file
// One hour: 3,600 seconds of 1,000 ms.
constexpr std::uint64_t kRotateAfterMs = 3'600'000;
// Hashed after the master key to make a slot key; with another value, envelopes sealed earlier
// would no longer decipher.
constexpr std::uint32_t kSlotKeyLabel = 1;

std::string_view as_text(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Sealing and opening both use this, so an empty plaintext is 0 on both sides.
std::uint32_t plaintext_crc(ByteView bytes) {
    return bytes.empty() ? 0 : wal_crc32(as_text(bytes));
}

// XORs `data` with the keystream of the slot key and nonce from block `counter` on.
void apply_keystream(const EnvelopeKeySlot& slot, std::uint64_t counter, std::uint8_t* data,
                     std::size_t length) {
    // Each block hashes 56 bytes: the 32 of the slot key, the 16 of the nonce and an 8-byte block
    // number. XOR undoes itself, so the same call enciphers and deciphers.
    std::string block_input;
    block_input.append(reinterpret_cast<const char*>(slot.slot_key.data()), slot.slot_key.size());
    block_input.append(reinterpret_cast<const char*>(slot.nonce.data()), slot.nonce.size());
    const std::size_t counter_at = block_input.size();
    ZeroOnExit wipe_input(block_input);
    for (std::size_t offset = 0; offset < length; offset += kSha256DigestSize) {
        // Drops the previous block number and keeps the 48 fixed bytes.
        block_input.resize(counter_at);
        // With `counter` 5, the bytes from offset 64 on use block 5 + 64 / 32 = 7.
        put_le<std::uint64_t>(block_input, counter + offset / kSha256DigestSize);  // wraps
        Sha256Digest block = sha256_digest(std::string_view(block_input));
        const std::size_t take = std::min(kSha256DigestSize, length - offset);
        for (std::size_t i = 0; i < take; ++i) data[offset + i] ^= block[i];
        zeroize(block.data(), block.size());
    }
}

void rotate_when_due(EnvelopeCipher& cipher, EnvelopeKeySlot& slot) {
    const std::uint64_t now = cipher.clock ? cipher.clock() : 0;
    // A clock that went backwards counts as no time passed; the subtraction would otherwise wrap
    // to a huge value. With zero_clock this stays 0, so the key is not rotated.
    const std::uint64_t elapsed = now > slot.created ? now - slot.created : 0;
    // At exactly 3,600,000 ms the key stays; one millisecond more replaces it.
    if (elapsed <= kRotateAfterMs) return;
    std::string input(reinterpret_cast<const char*>(slot.slot_key.data()), slot.slot_key.size());
    // The new key is the hash of the old key and the counter it had reached; the counter then
    // restarts at 0.
    put_le<std::uint64_t>(input, slot.counter);
    slot.slot_key = sha256_digest(std::string_view(input));
    zeroize(input.data(), input.size());
    slot.counter = 0;
    slot.created = now;
    ++cipher.rotations;
}

// Offsets: magic 0, version 4, generation 5, key id 6, counter 10, length 18 and again 22, CRC-32
// 26, two zero bytes 30, which makes 32. envelope_open reads by these numbers, so both must change
// together.
void write_header(std::uint8_t* out, const EnvelopeKeySlot& slot, std::uint32_t length,
                  std::uint32_t crc) {
    std::string header;
    put_le<std::uint32_t>(header, kEnvelopeMagic);
    header.push_back(static_cast<char>(kEnvelopeVersion));
    header.push_back(static_cast<char>(slot.generation));
    put_le<std::uint32_t>(header, slot.key_id);
    put_le<std::uint64_t>(header, slot.counter);
    put_le<std::uint32_t>(header, length);
    put_le<std::uint32_t>(header, length);
    put_le<std::uint32_t>(header, crc);
    header.append(2, '\0');
    std::copy(header.begin(), header.end(), out);
}

}  // namespace

std::uint64_t zero_clock() { return 0; }

// The output buffer is wiped too, since sealing copies the plaintext there before enciphering it.
EnvelopeCipher::~EnvelopeCipher() {
    zeroize(master_key.data(), master_key.size());
    zeroize(slots.data(), sizeof(EnvelopeKeySlot) * slots.size());
    zeroize(output.data(), output.size());
}

// Call this before envelope_add_key, which derives the slot key from the master key as it then
// stands; existing slots do not follow a later change.
void envelope_set_master_key(EnvelopeCipher& cipher, std::string_view key_text) {
    Sha256Digest digest = sha256_digest(key_text);
    for (std::size_t i = 0; i < cipher.master_key.size(); ++i) {
        // For "abc", bytes 0 to 2 are the text and bytes 3 to 31 are digest bytes 3 to 31. Text
        // past 32 bytes has no effect.
        cipher.master_key[i] =
            i < key_text.size() ? static_cast<std::uint8_t>(key_text[i]) : digest[i];
    }
    zeroize(digest.data(), digest.size());
    cipher.master_key_set = true;
}

void envelope_add_key(EnvelopeCipher& cipher, std::uint32_t key_id) {
    if (cipher.slot_count >= kEnvelopeSlots || cipher.nonce_source == nullptr) return;
    EnvelopeKeySlot& slot = cipher.slots[cipher.slot_count];
    slot.key_id = key_id;
    slot.generation = cipher.generation;
    slot.valid = true;
    std::string input(reinterpret_cast<const char*>(cipher.master_key.data()),
                      cipher.master_key.size());
    put_le<std::uint32_t>(input, kSlotKeyLabel);
    slot.slot_key = sha256_digest(std::string_view(input));
    zeroize(input.data(), input.size());
    std::string nonce;
    // Two 8-byte values fill the 16-byte nonce.
    put_le<std::uint64_t>(nonce, cipher.nonce_source());
    put_le<std::uint64_t>(nonce, cipher.nonce_source());
    std::copy(nonce.begin(), nonce.end(), slot.nonce.begin());
    slot.counter = 0;
    slot.active = true;
    slot.created = cipher.clock ? cipher.clock() : 0;
    // Counted last, once the slot is filled: envelope_find_slot looks only below `slot_count`.
    ++cipher.slot_count;
}

int envelope_find_slot(const EnvelopeCipher& cipher, std::uint32_t key_id) {
    for (std::size_t i = 0; i < cipher.slot_count; ++i) {
        if (cipher.slots[i].valid && cipher.slots[i].key_id == key_id) return static_cast<int>(i);
    }
    return -1;
}

// The envelope stays in `cipher.output` until the next seal overwrites it. An empty plaintext
// gives 32, so 0 always means refused.
std::size_t envelope_seal(EnvelopeCipher& cipher, std::uint32_t key_id, ByteView plaintext) {
    const int index = envelope_find_slot(cipher, key_id);
    if (index < 0 || plaintext.size() > kEnvelopeMaxPlaintext) return 0;
    EnvelopeKeySlot& slot = cipher.slots[static_cast<std::size_t>(index)];
    if (!slot.active) return 0;
    const auto length = static_cast<std::uint32_t>(plaintext.size());
    // The header records the counter before it is advanced, because opening needs the value this
    // keystream started from.
    write_header(cipher.output.data(), slot, length, plaintext_crc(plaintext));
    std::uint8_t* body = cipher.output.data() + kEnvelopeHeaderBytes;
    std::copy(plaintext.begin(), plaintext.end(), body);
    apply_keystream(slot, slot.counter, body, plaintext.size());
    ++slot.counter;
    for (EnvelopeCounters* counters : {&slot.counters, &cipher.counters}) {
        ++counters->seals;
        counters->bytes_sealed += length;
    }
    // Rotation comes after sealing, so this envelope is finished under the key and counter its
    // header was written for.
    if (cipher.auto_rotate) rotate_when_due(cipher, slot);
    return plaintext.size() + kEnvelopeHeaderBytes;
}

std::size_t envelope_open(EnvelopeCipher& cipher, ByteView envelope, std::span<std::uint8_t> out) {
    const std::string_view bytes = as_text(envelope);
    // The size is tested first: it keeps the header reads in bounds, and the subtraction of the
    // header size below cannot wrap.
    if (bytes.size() < kEnvelopeHeaderBytes || get_le<std::uint32_t>(bytes) != kEnvelopeMagic) {
        return 0;
    }
    const int index = envelope_find_slot(cipher, get_le<std::uint32_t>(bytes.substr(6)));
    if (index < 0) {
        ++cipher.key_not_found_failures;
        return 0;
    }
    EnvelopeKeySlot& slot = cipher.slots[static_cast<std::size_t>(index)];
    const std::uint64_t length = get_le<std::uint32_t>(bytes.substr(18));
    if (!slot.active || bytes.size() - kEnvelopeHeaderBytes < length || out.size() < length) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(length);
    std::copy_n(envelope.begin() + kEnvelopeHeaderBytes, n, out.begin());
    // The counter comes from the envelope, not the slot, so envelopes may be opened in any order
    // and the slot's own counter does not move.
    apply_keystream(slot, get_le<std::uint64_t>(bytes.substr(10)), out.data(), n);
    // The checksum covers the plaintext, so it can be compared only after deciphering; on a
    // mismatch the bytes already written to `out` are wiped.
    if (plaintext_crc(ByteView(out.data(), n)) != get_le<std::uint32_t>(bytes.substr(26))) {
        ++cipher.integrity_failures;
        zeroize(out.data(), n);
        return 0;
    }
    for (EnvelopeCounters* counters : {&slot.counters, &cipher.counters}) {
        ++counters->opens;
        counters->bytes_opened += length;
    }
    // An envelope of an empty plaintext also returns 0 here, but unlike a refusal it has raised
    // `opens`.
    return n;
}

}  // namespace kivdb
