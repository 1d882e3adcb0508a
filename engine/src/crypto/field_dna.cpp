// Field fingerprints and column-key derivation.
#include "crypto/field_dna.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "crypto/sha256.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// The second stage's label: a constant of the key derivation, the same everywhere.
constexpr std::string_view kSecondKeyLabel = "QORKIV_DNA2";
// derive_dna_column_key copies the label to offset 32 of a 43-byte buffer, so 11 bytes fill it
// exactly; a longer label would be written past the end.
static_assert(kSecondKeyLabel.size() == 11);

// Writes the low `bytes` bytes of value, least significant first: 0x0102 in two bytes becomes 02,
// 01. The caller keeps at + bytes within N and bytes at 8 or less, because wider shifts of a
// 64-bit value are undefined.
template <std::size_t N>
void put_le(std::array<std::uint8_t, N>& out, std::size_t at, std::uint64_t value,
            std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

DnaDigest dna_sha256_callback(ByteView data) { return sha256_digest(data); }

void compute_field_dna(FieldDnaRecord& record, DnaHash hash) {
    // The cut keeps the end iterators below inside the 64-byte arrays, since a length field can
    // hold up to 255.
    const std::size_t first = std::min<std::size_t>(record.first_length, 64);
    const std::size_t second = std::min<std::size_t>(record.second_length, 64);
    std::vector<std::uint8_t> input;
    input.reserve(first + second + record.block.size());
    input.insert(input.end(), record.first_text.begin(), record.first_text.begin() + first);
    input.insert(input.end(), record.second_text.begin(), record.second_text.begin() + second);
    input.insert(input.end(), record.block.begin(), record.block.end());
    record.fingerprint = hash(input);
    record.computed = 1;
}

// Hashes twice in a fixed order: the first digest is the opening part of the second input, so
// first_key must be complete before second is built. Field widths and offsets are part of the
// derivation, and moving one changes the resulting keys.
void derive_dna_column_key(DnaColumnKey& key, const DnaDigest& fingerprint,
                           std::uint16_t table_index, std::uint8_t column_index,
                           std::uint32_t salt_word, std::uint64_t created_ns, DnaHash hash) {
    // 32 fingerprint bytes, 2 of table index, 1 of column index, 4 of salt word and 8 of time make
    // 47.
    std::array<std::uint8_t, 47> first{};
    std::copy(fingerprint.begin(), fingerprint.end(), first.begin());
    put_le(first, 32, table_index, 2);
    put_le(first, 34, column_index, 1);
    put_le(first, 35, salt_word, 4);
    put_le(first, 39, created_ns, 8);
    key.first_key = hash(first);

    std::array<std::uint8_t, 43> second{};
    std::copy(key.first_key.begin(), key.first_key.end(), second.begin());
    std::copy(kSecondKeyLabel.begin(), kSecondKeyLabel.end(), second.begin() + 32);
    key.second_key = hash(second);

    // Keeps the inputs beside the keys they produced.
    key.created_ns = created_ns;
    key.salt_word = salt_word;
    key.table_index = table_index;
    key.column_index = column_index;
    key.derived = 1;
}

void protect_dna_column(Engine& engine, const std::string& table, const std::string& column) {
    FieldDnaRecord record;
    compute_field_dna(record);
    const std::optional<std::size_t> table_at = find_table_index(engine.store(), table);
    std::size_t column_at = 0;
    // A column position exists only within a table, so an unknown table leaves the column at 0
    // without a lookup.
    if (table_at) {
        column_at = find_column_index(engine.store().tables[*table_at], column).value_or(0);
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    DnaColumnKey key;
    // A clock set before 1970 gives a negative count, which becomes 0 instead of wrapping to a
    // huge unsigned time.
    derive_dna_column_key(key, record.fingerprint,
                          static_cast<std::uint16_t>(table_at.value_or(0)),
                          static_cast<std::uint8_t>(column_at), 0,
                          ns < 0 ? 0 : static_cast<std::uint64_t>(ns));
    // The names are stored as passed, whether or not the lookups found them.
    engine.dna_columns.emplace_back(table, column);
}

}  // namespace kivdb
