// The console's own gzip writer.
#include "studio/gzip_writer.h"

#include <array>
#include <cstdint>
#include <vector>

#include "persistence/crc32.h"

namespace qorkiv {

namespace {

// Builds a gzip member in memory, going through the input once. gzip_compress lays down a fixed
// header, deflate_fixed_block appends the compressed bits to the same string, and the checksum and
// length of the uncompressed input close it. At each position the block writer hashes the next
// three bytes, looks up the latest earlier position with that hash, and sends either a literal or
// a length and distance pair through BitWriter. BitWriter holds back an unfinished byte, so it has
// to be flushed before anything else is appended to the string.
constexpr std::size_t kHashSize = 65536;
// Deflate's window: a distance code cannot reach further back than this, so older table entries
// are ignored.
constexpr std::size_t kMaxDistance = 32768;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;

// Base lengths of symbols 257..285 and their extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
// Indexed in step with kLengthBase. Length 20 takes base 19 at index 12, which is symbol 269
// followed by the remainder 1 in two extra bits.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distances of codes 0..29 and their extra bits.
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Distance 100 takes base 97 at index 13, so code 13 is followed by the remainder 3 in five extra
// bits.
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bits packed least significant first, as deflate stores them.
class BitWriter {
  public:
    explicit BitWriter(std::string& out) : out_(out) {}

    // Extra bits and block headers: least significant bit first.
    void bits(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1U);
    }

    // Huffman codes: most significant bit first.
    void code(std::uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) bit((value >> i) & 1U);
    }

    // Emits the pending byte with its unused high bits zero, and does nothing on a byte boundary.
    // Calling it in the middle of a block would put padding bits into the stream.
    void flush() {
        if (used_ > 0) out_.push_back(static_cast<char>(pending_));
        pending_ = 0;
        used_ = 0;
    }

  private:
    void bit(std::uint32_t b) {
        // used_ stays between 0 and 7 here because a full byte is flushed at once, so the shifted
        // bit fits the byte.
        pending_ |= static_cast<std::uint8_t>(b << used_);
        if (++used_ == 8) flush();
    }

    std::string& out_;
    std::uint8_t pending_ = 0;
    unsigned used_ = 0;
};

// A literal/length symbol (0..287) with the fixed code of RFC 1951 section 3.2.6.
void write_symbol(BitWriter& w, unsigned symbol) {
    if (symbol < 144) {
        // For example, 'A' (65) becomes 0x71 in eight bits.
        w.code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        w.code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        w.code(symbol - 256, 7);
    } else {
        w.code(0xC0 + symbol - 280, 8);
    }
}

// The largest index whose base is at most value.
template <std::size_t N>
std::size_t base_index(const std::array<std::uint16_t, N>& bases, std::size_t value) {
    // Searching from the top gives length 258 its own symbol 285 instead of base 227 plus extra
    // bits. The value must be at least bases[0], or the index would run below zero; callers pass
    // lengths from 3 and distances from 1.
    std::size_t i = N - 1;
    while (bases[i] > value) --i;
    return i;
}

void write_match(BitWriter& w, std::size_t length, std::size_t distance) {
    const std::size_t li = base_index(kLengthBase, length);
    write_symbol(w, static_cast<unsigned>(257 + li));
    w.bits(static_cast<std::uint32_t>(length - kLengthBase[li]), kLengthExtra[li]);
    const std::size_t di = base_index(kDistanceBase, distance);
    w.code(static_cast<std::uint32_t>(di), 5);
    w.bits(static_cast<std::uint32_t>(distance - kDistanceBase[di]), kDistanceExtra[di]);
}

// Reads three bytes, so p + 2 must be inside the input. Different triples can share a hash, which
// is why match_length compares the real bytes afterwards.
std::size_t hash_at(std::string_view b, std::size_t p) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]));
    };
    return ((byte(p) << 10) ^ (byte(p + 1) << 5) ^ byte(p + 2)) & 0xFFFFU;
}

// The two ranges may overlap, which deflate allows because a decoder copies byte by byte. Ten 'a's
// become one literal and a match of length 9 at distance 1.
std::size_t match_length(std::string_view b, std::size_t candidate, std::size_t p) {
    const std::size_t limit = std::min(kMaxMatch, b.size() - p);
    std::size_t length = 0;
    while (length < limit && b[candidate + length] == b[p + length]) ++length;
    return length;
}

void deflate_fixed_block(std::string_view b, std::string& out) {
    BitWriter w(out);
    w.bits(1, 1);                                    // BFINAL
    w.bits(1, 2);                                    // BTYPE 01: fixed codes
    std::vector<std::uint32_t> table(kHashSize, 0);  // position + 1; 0 = empty
    const std::size_t n = b.size();
    std::size_t p = 0;
    while (p < n) {
        std::size_t length = 0;
        std::size_t distance = 0;
        // The last two positions have no full triple to hash and go out as literals unless an
        // earlier match covers them.
        if (p + 2 < n) {
            const std::size_t h = hash_at(b, p);
            const std::uint32_t entry = table[h];
            // The old entry is read first and then replaced, so each slot keeps the nearest
            // earlier position.
            table[h] = static_cast<std::uint32_t>(p + 1);
            if (entry != 0 && p - (entry - 1) <= kMaxDistance) {
                distance = p - (entry - 1);
                length = match_length(b, entry - 1, p);
            }
        }
        // Covers no candidate, a hash collision and matches of one or two bytes, for which deflate
        // has no length symbol.
        if (length < kMinMatch) {
            write_symbol(w, static_cast<unsigned char>(b[p]));
            ++p;
            continue;
        }
        write_match(w, length, distance);
        // Positions inside the match are entered too, so later text can match from the middle of
        // it. The q + 2 bound keeps hash_at within the input.
        for (std::size_t q = p + 1; q < p + length && q + 2 < n; ++q) {
            table[hash_at(b, q)] = static_cast<std::uint32_t>(q + 1);
        }
        p += length;
    }
    // End-of-block symbol; a decoder needs it to know where the data stops.
    write_symbol(w, 256);
    w.flush();
}

void append_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

}  // namespace

// Empty input is valid: the block is then ten bits, stored as 03 00, and the whole member is 20
// bytes.
std::string gzip_compress(std::string_view input) {
    // Magic bytes, method 8 (deflate), no flags, zero time, no extra flags and 255 for an unknown
    // system. The explicit size keeps the zero bytes in the string.
    static constexpr char kHeader[] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff'};
    std::string out(kHeader, sizeof(kHeader));
    out.reserve(input.size() / 2 + 64);
    deflate_fixed_block(input, out);
    append_le32(out, kivdb::wal_crc32(input));
    // The format stores the length modulo 2^32, so the narrowing cast is intended.
    append_le32(out, static_cast<std::uint32_t>(input.size()));
    return out;
}

}  // namespace qorkiv
