// Byte-level text helpers: Unicode white space, ASCII folding and UTF-8 boundaries.
#include "core/text_util.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kivdb {

namespace {

unsigned char byte_at(std::string_view text, std::size_t pos) {
    // char may be signed, and the range tests on bytes from 0x80 up need the unsigned value.
    return static_cast<unsigned char>(text[pos]);
}

// The range 0x09 to 0x0D is tab, line feed, vertical tab, form feed and carriage return.
bool is_ascii_whitespace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The multi-byte members of Unicode White_Space, as UTF-8.
bool is_two_byte_whitespace(unsigned char b0, unsigned char b1) {
    // U+0085 (next line) and U+00A0 (no-break space).
    return b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0);
}

bool is_three_byte_whitespace(unsigned char b0, unsigned char b1, unsigned char b2) {
    if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80;  // U+1680
    if (b0 == 0xE3) return b1 == 0x80 && b2 == 0x80;  // U+3000
    if (b0 != 0xE2) return false;
    // U+2000 to U+200A, then U+2028, U+2029 and U+202F.
    if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
    return b1 == 0x81 && b2 == 0x9F;  // U+205F
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there are not one.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos) {
    // `pos` must lie inside the text, as the lead byte is read without a check.
    const unsigned char b0 = byte_at(text, pos);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    // These limits apply to the second byte only. Some lead bytes narrow them below; later bytes
    // may be any continuation byte.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test also keeps the reads
    // below within bounds.
    if (text.size() - pos < len) return 0;
    const unsigned char b1 = byte_at(text, pos + 1);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if (!is_continuation(byte_at(text, pos + i))) return 0;
    }
    return len;
}

}  // namespace

std::size_t whitespace_length_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const unsigned char b0 = byte_at(text, pos);
    if (b0 < 0x80) return is_ascii_whitespace(b0) ? 1 : 0;
    const std::size_t left = text.size() - pos;
    // The count of bytes left is tested first, so a lead byte at the very end is never read past.
    if (left >= 2 && is_two_byte_whitespace(b0, byte_at(text, pos + 1))) return 2;
    if (left >= 3 && is_three_byte_whitespace(b0, byte_at(text, pos + 1), byte_at(text, pos + 2))) {
        return 3;
    }
    return 0;
}

std::size_t whitespace_length_before(std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    // Testing the shortest form first is sound because an ASCII byte never occurs inside a
    // multi-byte UTF-8 character.
    if (end >= 1 && is_ascii_whitespace(byte_at(text, end - 1))) return 1;
    if (end >= 2 && is_two_byte_whitespace(byte_at(text, end - 2), byte_at(text, end - 1))) {
        return 2;
    }
    if (end >= 3 && is_three_byte_whitespace(byte_at(text, end - 3), byte_at(text, end - 2),
                                             byte_at(text, end - 1))) {
        return 3;
    }
    return 0;
}

std::string_view trim_start(std::string_view text) {
    // The loop ends at the first character that is not white space, or at the end of the text,
    // where the length is 0. Text of white space alone gives an empty view.
    std::size_t pos = 0;
    while (std::size_t n = whitespace_length_at(text, pos)) pos += n;
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (std::size_t n = whitespace_length_before(text, end)) end -= n;
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
    // The size test comes first so that substr yields exactly as many bytes as the prefix has.
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

std::string_view::size_type ifind_ascii(std::string_view text, std::string_view needle,
                                        std::size_t from) {
    // Comparing with the bytes left after `from` avoids a sum that could overflow. An empty needle
    // is found at `from` itself, even at the end of the text.
    if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
    if (needle.empty()) return from;
    // Keyword searches read whole statements: the candidates are found by memchr for the
    // needle's first byte in each case, and only they are compared.
    const char lower = ascii_lower(needle.front());
    const char upper = ascii_upper(needle.front());
    // The last offset at which the needle still fits; it bounds the substr comparisons in the
    // loop.
    const std::size_t last = text.size() - needle.size();
    std::size_t next_lower = text.find(lower, from);
    std::size_t next_upper = lower == upper ? next_lower : text.find(upper, from);
    while (true) {
        // A case with no further occurrence is npos, the largest value, so the minimum picks the
        // other one. For OR in "Xo or" the candidates are 1, which fails, and then 3, which
        // matches.
        const std::size_t at = std::min(next_lower, next_upper);
        if (at == std::string_view::npos || at > last) return std::string_view::npos;
        if (iequals_ascii(text.substr(at, needle.size()), needle)) return at;
        // Only the search that produced this candidate moves on; the other already points further
        // ahead.
        if (next_lower == at) next_lower = text.find(lower, at + 1);
        // When the first byte has no case, this copies the offset just advanced above, so the two
        // lines must keep their order.
        if (next_upper == at) next_upper = lower == upper ? next_lower : text.find(upper, at + 1);
    }
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
    // Both ends of the text count as boundaries; a position past the end does not.
    if (pos == 0 || pos >= text.size()) return pos <= text.size();
    return !is_continuation(byte_at(text, pos));
}

std::size_t floor_char_boundary(std::string_view text, std::size_t pos) {
    // After the clamp the loop steps back over continuation bytes, so offset 1 inside a two-byte
    // character becomes 0.
    pos = std::min(pos, text.size());
    while (pos > 0 && !is_char_boundary(text, pos)) --pos;
    return pos;
}

std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes) {
    return text.substr(0, floor_char_boundary(text, max_bytes));
}

std::string_view first_utf8_chars(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < text.size(); ++pos) {
        if (is_continuation(byte_at(text, pos))) continue;
        // The loop stops at the lead byte of the first character too many, so the continuation
        // bytes of the last one kept are included. For "aéb" and two characters it stops at offset
        // 3.
        if (chars++ == max_chars) break;
    }
    return text.substr(0, pos);
}

std::string sanitize_utf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // Only a starting size: one invalid byte grows to the three bytes of the replacement, so the
    // result can be longer than the text.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Valid runs are copied whole: a statement is nearly always valid all through.
        const std::size_t bad = pos + first_invalid_utf8(text.substr(pos));
        out.append(text.substr(pos, bad - pos));
        if (bad == text.size()) break;
        // One replacement per maximal invalid prefix: the lead byte and the continuation
        // bytes that follow it.
        out.append(kReplacement);
        // Skipping the bad byte itself guarantees progress. The bytes E2 28 A1 become a
        // replacement, "(" and another replacement, while F0 9F at the end becomes just one.
        pos = bad + 1;
        while (pos < text.size() && is_continuation(byte_at(text, pos))) ++pos;
    }
    return out;
}

std::size_t first_invalid_utf8(std::string_view text) {
    // ASCII eight bytes at a time: no byte with its high bit set is valid on its own.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint64_t word = 0;
        if (text.size() - pos >= sizeof word) {
            // memcpy allows the read at any alignment. Byte order does not matter, because the
            // mask is the same for each byte.
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & kHighBits) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        // Reached for a word with a non-ASCII byte and for the last few bytes. It advances by one
        // character, then the loop tries a whole word again.
        const std::size_t len = valid_sequence_length(text, pos);
        if (len == 0) return pos;
        pos += len;
    }
    return pos;
}

}  // namespace kivdb
