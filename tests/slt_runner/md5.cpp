// MD5 (RFC 1321) in one pass over an in-memory buffer; test-only, so clarity beats speed.
#include "slt_runner/md5.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kivdb::test {
namespace {

// Four rotations per round, used in turn: step 17 is in round 1 at position 1, so it takes entry 1
// * 4 + 1 = 5, which is 9.
constexpr std::array<std::uint32_t, 16> kShifts = {7, 12, 17, 22, 5, 9,  14, 20,
                                                   4, 11, 16, 23, 6, 10, 15, 21};

// K[i] = floor(2^32 * |sin(i + 1)|), exact in double precision for all 64 entries.
std::array<std::uint32_t, 64> sine_table() {
    std::array<std::uint32_t, 64> k{};
    for (std::size_t i = 0; i < k.size(); ++i) {
        // The angle is in radians and 4294967296 is 2^32. The sine's magnitude stays below 1, so
        // the product fits in 32 bits.
        k[i] = static_cast<std::uint32_t>(
            std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
    }
    return k;
}

// Reads the lowest byte first whatever the host's byte order: 01 02 03 04 gives 0x04030201.
// Widening before the shift keeps a high top byte out of the sign bit of an int.
std::uint32_t load_le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Mixes one block into the state; `block` must have 64 readable bytes.
void compress(std::array<std::uint32_t, 4>& state, const unsigned char* block,
              const std::array<std::uint32_t, 64>& k) {
    std::array<std::uint32_t, 16> m{};
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = load_le32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        std::uint32_t g = 0;
        // Each round has its own mixing function and its own order of message words. Round 1
        // starts with words 1 and 6: (5 * 16 + 1) % 16, then (5 * 17 + 1) % 16.
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // Must be taken before the registers move, since the next line overwrites a. Unsigned sums
        // wrap modulo 2^32, as MD5 requires.
        const std::uint32_t rotated = a + f + k[i] + m[g];
        a = d;
        d = c;
        c = b;
        // b still holds its old value here, because the moves above only copied it.
        b += std::rotl(rotated, static_cast<int>(kShifts[(i / 16) * 4 + i % 4]));
    }
    // The block's result is added to the incoming state, not stored over it, which chains the
    // blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

std::string md5_hex(std::string_view data) {
    const auto k = sine_table();
    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    std::string padded(data);
    const std::uint64_t bit_length = static_cast<std::uint64_t>(data.size()) * 8;
    // The 0x80 byte is added even when the length already fits; zeros then leave 8 bytes for the
    // bit length. "abc" becomes 3 + 1 + 52 + 8 = 64 bytes, while a 56-byte input needs 128.
    padded.push_back('\x80');
    while (padded.size() % 64 != 56) padded.push_back('\0');
    // The length is that of the data before padding, lowest byte first.
    for (int i = 0; i < 8; ++i) padded.push_back(static_cast<char>((bit_length >> (8 * i)) & 0xff));

    const auto* bytes = reinterpret_cast<const unsigned char*>(padded.data());
    for (std::size_t offset = 0; offset < padded.size(); offset += 64) {
        compress(state, bytes + offset, k);
    }

    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint32_t word : state) {
        // Digest words are written lowest byte first, so 0x67452301 prints as "01234567".
        for (int i = 0; i < 4; ++i) {
            const auto byte = (word >> (8 * i)) & 0xff;
            hex.push_back(kHex[byte >> 4]);
            hex.push_back(kHex[byte & 0xf]);
        }
    }
    return hex;
}

}  // namespace kivdb::test
