// Base64 encoding and strict decoding.
#include "crypto/base64.h"

#include <array>

namespace kivdb {
namespace {

// Both directions work on 24-bit groups and share this alphabet: the encoder indexes it with six
// bits at a time, and the decoder uses a table inverted from it at compile time. Decoding first
// sets the trailing '=' aside, so one found anywhere else fails the table lookup like any foreign
// character.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

// Real entries are 0 to 63, so 0xff cannot be mistaken for one.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

}  // namespace

std::string base64_encode(ByteView bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" is 0x4d616e, split into 19, 22, 5 and 46, which gives "TWFu".
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    // The leftover bytes sit at the top of the group with zero bits below: "M" gives 19 and 16, so
    // "TQ==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // The length is a multiple of four by now, so a text that is not empty has a second-last
    // character to look at.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t data_chars = text.size() - padding;
    std::uint32_t accumulator = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i])];
        if (value == kInvalid) return std::nullopt;
        accumulator = (accumulator << 6) | value;
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(accumulator >> 16));
            out.push_back(static_cast<std::uint8_t>(accumulator >> 8));
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator = 0;
        }
    }
    // A padded last group: 2 characters carry one byte (4 spare bits), 3 carry two (2 spare).
    if (padding == 2) {
        // "TQ==" leaves 0x4d0 here, whose low four bits are zero, and yields 0x4d; "TR==" leaves
        // 0x4d1 and is refused, so each byte string has one accepted text.
        if ((accumulator & 0x0f) != 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(accumulator >> 4));
    } else if (padding == 1) {
        if ((accumulator & 0x03) != 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(accumulator >> 10));
        out.push_back(static_cast<std::uint8_t>(accumulator >> 2));
    }
    return out;
}

}  // namespace kivdb
