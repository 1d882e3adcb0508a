// Table-driven CRC-32; the table is computed at compile time, so nothing is shared at run time.
#include "persistence/crc32.h"

#include <array>

namespace kivdb {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = make_table();

}  // namespace

std::uint32_t crc32_extend(std::uint32_t crc, std::string_view bytes) {
    std::uint32_t c = ~crc;
    for (char ch : bytes) c = kTable[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
    return ~c;
}

std::uint32_t wal_crc32(std::string_view bytes) { return crc32_extend(0, bytes); }

}  // namespace kivdb
