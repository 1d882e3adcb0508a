// The backup cipher envelope: one buffer of at most 65,504 bytes enciphered with a keystream of
// SHA-256 blocks, behind a 32-byte header that carries a CRC-32 of the plaintext.
//
// What it does not give: one key text always yields one keystream (BACKUP uses a zero nonce and
// counter), so two files sealed with the same key can be XORed against each other; and the
// CRC-32 detects a wrong key or damage by accident, not forgery. Grammar in
// docs/backup_format.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/bytes.h"

namespace kivdb {

inline constexpr std::size_t kEnvelopeCapacity = 65'536;
inline constexpr std::size_t kEnvelopeHeaderBytes = 32;
inline constexpr std::size_t kEnvelopeMaxPlaintext = kEnvelopeCapacity - kEnvelopeHeaderBytes;
inline constexpr std::size_t kEnvelopeSlots = 16;
inline constexpr std::uint8_t kEnvelopeVersion = 1;

// Milliseconds for the clock; any 64-bit value for the nonce source.
using EnvelopeCallback = std::uint64_t (*)();

// A clock that always reads 0 (BACKUP and RESTORE use it as clock and nonce source).
std::uint64_t zero_clock();

// What a context, or one key slot of it, has sealed and opened.
struct EnvelopeCounters {
    std::uint64_t seals = 0;
    std::uint64_t opens = 0;
    std::uint64_t bytes_sealed = 0;
    std::uint64_t bytes_opened = 0;
};

struct EnvelopeKeySlot {
    std::array<std::uint8_t, 32> slot_key{};
    std::array<std::uint8_t, 16> nonce{};
    std::uint64_t counter = 0;
    std::uint64_t created = 0;
    EnvelopeCounters counters;
    std::uint32_t key_id = 0;
    std::uint8_t generation = 0;
    bool valid = false;
    bool active = false;
};

// One context; it lives for one statement and belongs to one thread. Keys are zeroed when it
// is dropped. At 64 KiB it belongs on the heap.
struct EnvelopeCipher {
    EnvelopeCipher(EnvelopeCallback clock_source, EnvelopeCallback nonce_source_fn)
        : clock(clock_source), nonce_source(nonce_source_fn) {}
    ~EnvelopeCipher();
    EnvelopeCipher(const EnvelopeCipher&) = delete;
    EnvelopeCipher& operator=(const EnvelopeCipher&) = delete;

    std::array<std::uint8_t, kEnvelopeCapacity> output{};
    std::array<std::uint8_t, 32> master_key{};
    std::uint64_t slot_count = 0;
    EnvelopeCounters counters;
    std::uint64_t rotations = 0;
    std::uint64_t integrity_failures = 0;
    std::uint64_t key_not_found_failures = 0;
    EnvelopeCallback clock = nullptr;
    EnvelopeCallback nonce_source = nullptr;
    std::array<EnvelopeKeySlot, kEnvelopeSlots> slots{};
    std::uint8_t generation = 1;
    bool master_key_set = false;
    bool auto_rotate = true;
};

// Master key: the first 32 bytes of a text of 32 bytes or more; a shorter text fills the rest
// from the same positions of its SHA-256 digest.
void envelope_set_master_key(EnvelopeCipher& cipher, std::string_view key_text);
// Adds a slot for the key id; nothing when 16 are in use or there is no nonce source.
void envelope_add_key(EnvelopeCipher& cipher, std::uint32_t key_id);
// Index of the first valid slot with that key id, or -1.
int envelope_find_slot(const EnvelopeCipher& cipher, std::uint32_t key_id);
// Seals the plaintext into cipher.output; its length (plaintext + 32), or 0 when refused (no
// such active slot, plaintext over 65,504 bytes), which changes nothing.
std::size_t envelope_seal(EnvelopeCipher& cipher, std::uint32_t key_id, ByteView plaintext);
// Opens an envelope into `out`; the plaintext length, or 0 when refused (not an envelope, no
// slot for its key id, bytes or room missing, a CRC-32 that does not match).
std::size_t envelope_open(EnvelopeCipher& cipher, ByteView envelope, std::span<std::uint8_t> out);

}  // namespace kivdb
