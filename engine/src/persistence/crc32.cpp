// Table-driven CRC-32, eight bytes a step (slicing-by-8); the tables are computed at compile
// time, so nothing is shared at run time.
#include "persistence/crc32.h"

#include <array>
#include <cstddef>

namespace kivdb {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[0] is the byte-at-a-time table; tables[k][b] is the CRC of byte b followed by k zeros.
constexpr Tables make_tables() {
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t prev = tables[k - 1][i];
            tables[k][i] = tables[0][prev & 0xFFu] ^ (prev >> 8);
        }
    }
    return tables;
}

constexpr Tables kTables = make_tables();

std::uint32_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

}  // namespace

std::uint32_t crc32_extend(std::uint32_t crc, std::string_view bytes) {
    std::uint32_t c = ~crc;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint32_t low = c ^ (byte_at(bytes, i) | byte_at(bytes, i + 1) << 8 |
                                       byte_at(bytes, i + 2) << 16 | byte_at(bytes, i + 3) << 24);
        c = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
            kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^
            kTables[3][byte_at(bytes, i + 4)] ^ kTables[2][byte_at(bytes, i + 5)] ^
            kTables[1][byte_at(bytes, i + 6)] ^ kTables[0][byte_at(bytes, i + 7)];
    }
    for (; i < bytes.size(); ++i) c = kTables[0][(c ^ byte_at(bytes, i)) & 0xFFu] ^ (c >> 8);
    return ~c;
}

std::uint32_t wal_crc32(std::string_view bytes) { return crc32_extend(0, bytes); }

}  // namespace kivdb
