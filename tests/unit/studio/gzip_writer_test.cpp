// The console's gzip writer: exact bytes where the format fixes them, and a round trip through
// a reference inflater for the rest (the end-to-end test also feeds its output to gzip -d).
#include "studio/gzip_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace qorkiv {
namespace {

// Building the string byte by byte keeps the zero bytes, where a plain C literal turned into a
// string would end at the first one. Taking ints lets a caller write 0xff without a narrowing
// error for char.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A small inflater for fixed-Huffman blocks only: enough to read back what the writer makes.
class FixedInflater {
  public:
    // Keeps a view and copies nothing, so the string behind it must outlive the inflater.
    explicit FixedInflater(std::string_view data) : data_(data) {}

    std::optional<std::string> run() {
        // The first bit marks the last block and the next two give its type, low bit first. The
        // output must therefore be a single final block with fixed codes. The byte 3 gives the
        // bits 1, 1, 0: last block, type 1.
        if (bits(1) != 1 || bits(2) != 1) return std::nullopt;
        std::string out;
        while (true) {
            const int symbol = literal_length();
            if (symbol < 0) return std::nullopt;
            if (symbol < 256) {
                out.push_back(static_cast<char>(symbol));
                continue;
            }
            if (symbol == 256) return out;
            static const int kBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
            static const int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
            static const int kDist[] = {1,    2,    3,    4,     5,     7,    9,    13,
                                        17,   25,   33,   49,    65,    97,   129,  193,
                                        257,  385,  513,  769,   1025,  1537, 2049, 3073,
                                        4097, 6145, 8193, 12289, 16385, 24577};
            const int li = symbol - 257;
            // Symbol 265 gives index 8, which means base 11 plus one extra bit, so a length of 11
            // or 12.
            const int length = kBase[li] + bits(kExtra[li]);
            // The distance code comes high bit first, but its extra bits come low bit first, hence
            // the two readers. Codes 0 to 3 have no extra bits; code 4 has 4 / 2 - 1 = 1 and
            // covers 5 and 6; code 29 has 13 and reaches 24577 + 8191 = 32768.
            const int di = reversed(5);
            const int distance = kDist[di] + bits(di < 4 ? 0 : di / 2 - 1);
            if (distance > static_cast<int>(out.size())) return std::nullopt;
            // The copy goes one byte at a time because a match may overlap what it is writing. At
            // distance 1 each step rereads the byte just appended, which is how one byte becomes a
            // long run.
            for (int k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        }
    }

  private:
    int bit() {
        // Past the end this yields zeros, and seven of them decode as symbol 256, so the loop in
        // run() ends on cut-off data too.
        if (pos_ / 8 >= data_.size()) return 0;
        const int b = (static_cast<unsigned char>(data_[pos_ / 8]) >> (pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    int bits(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v |= bit() << i;
        return v;
    }
    // Huffman codes are packed from their high bit, unlike the plain numbers that bits() reads.
    int reversed(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    // Tries the 7-bit codes first, then adds a bit for the 8-bit and again for the 9-bit ones; the
    // ranges don't overlap, so the first hit is the symbol. For "a" the first seven bits are 0x48,
    // above 0x17; the eighth makes 0x91, and 0x91 - 0x30 is 97.
    int literal_length() {
        int code = reversed(7);
        if (code <= 0x17) return code + 256;
        code = (code << 1) | bit();
        if (code >= 0x30 && code <= 0xBF) return code - 0x30;
        if (code >= 0xC0 && code <= 0xC7) return code - 0xC0 + 280;
        code = (code << 1) | bit();
        if (code >= 0x190 && code <= 0x1FF) return code - 0x190 + 144;
        return -1;
    }

    std::string_view data_;
    std::size_t pos_ = 0;
};

std::optional<std::string> inflate_member(const std::string& member) {
    // A member has a 10-byte header and an 8-byte trailer. The size check comes first because a
    // shorter string would make the subtraction below wrap around.
    if (member.size() < 18) return std::nullopt;
    return FixedInflater(std::string_view(member).substr(10, member.size() - 18)).run();
}

TEST(GzipWriter, ExactBytesOfTinyInputs) {
    EXPECT_EQ(gzip_compress(""),
              bytes({0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const std::string one = gzip_compress("a");
    // Three block bits, eight for the literal and seven for the end symbol make 18 bits, which
    // fill three bytes.
    EXPECT_EQ(one.size(), 10U + 3U + 8U);
    // CRC-32 of "a" is 0xe8b7be43, then the length 1.
    EXPECT_EQ(one.substr(one.size() - 8), bytes({0x43, 0xbe, 0xb7, 0xe8, 1, 0, 0, 0}));
}

TEST(GzipWriter, RoundTripsAndIsDeterministic) {
    // The seed is fixed and the standard fixes this generator's sequence, so every run tests the
    // same noise.
    std::mt19937 random(7);
    std::string noise(70000, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xff);
    std::string far = "xyz" + std::string(40000, '.');
    // The filler steps through all 26 letters in jumps of 15 and never contains "xyz" itself. The
    // closing "xyz" thus has its nearest earlier copy 40,003 bytes back, beyond the 32,768 a
    // distance can express, and must not be coded as a match to it.
    for (std::size_t i = 3; i < far.size(); ++i) far[i] = static_cast<char>('a' + (i * 7919) % 26);
    far += "xyz";
    const std::string inputs[] = {std::string(1000, 'q'), "abcabcabcabd", noise, far,
                                  std::string(300000, 'z') + noise.substr(0, 100)};
    for (const std::string& input : inputs) {
        const std::string member = gzip_compress(input);
        EXPECT_EQ(inflate_member(member), input);
        EXPECT_EQ(member, gzip_compress(input));
    }
    // 1,000 equal bytes: one literal, then matches at distance 1 of 258 bytes each.
    EXPECT_LT(gzip_compress(std::string(1000, 'q')).size(), 40U);
}

}  // namespace
}  // namespace qorkiv
