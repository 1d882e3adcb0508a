// Field fingerprints and the two-stage column key derived from one: a column put under DNA
// protection gets a fingerprint and a key bound to its table, column and time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace kivdb {

class Engine;

using DnaDigest = std::array<std::uint8_t, 32>;
// The hash operation: the digest of the input bytes.
using DnaHash = DnaDigest (*)(ByteView data);

// SHA-256 of the input.
DnaDigest dna_sha256_callback(ByteView data);

struct FieldDnaRecord {
    std::uint8_t computed = 0;
    std::array<std::uint8_t, 64> first_text{};
    std::uint8_t first_length = 0;  // 0..64
    std::array<std::uint8_t, 64> second_text{};
    std::uint8_t second_length = 0;  // 0..64
    std::array<std::uint8_t, 64> block{};
    DnaDigest fingerprint{};
};

struct DnaColumnKey {
    DnaDigest first_key{};   // K1
    DnaDigest second_key{};  // K2
    std::uint64_t created_ns = 0;
    std::uint32_t salt_word = 0;
    std::uint16_t table_index = 0;
    std::uint8_t column_index = 0;
    std::uint8_t derived = 0;
};

// The fingerprint: the hash of the counted bytes of both texts and the whole block. Lengths
// above 64 are cut to 64.
void compute_field_dna(FieldDnaRecord& record, DnaHash hash = dna_sha256_callback);

// K1 binds the fingerprint to the table and column positions, the salt word and the time (all
// little-endian); K2 is derived from K1 and a fixed label only.
void derive_dna_column_key(DnaColumnKey& key, const DnaDigest& fingerprint,
                           std::uint16_t table_index, std::uint8_t column_index,
                           std::uint32_t salt_word, std::uint64_t created_ns,
                           DnaHash hash = dna_sha256_callback);

// Puts (table, column) under DNA protection: fingerprints the column and derives its key from
// the table's and column's positions (0 when not found) and the time, and keeps only the pair
// in the engine's DNA-protected columns (the keys are not stored). An empty column protects the
// table.
void protect_dna_column(Engine& engine, const std::string& table, const std::string& column);

}  // namespace kivdb
