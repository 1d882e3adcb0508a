// Small text helpers shared by the configuration reader and the client doors.
#include "main/text_util.h"

#include <array>
#include <limits>

namespace qorkiv {

namespace {

// Trims, decodes, cuts, parses and compares byte strings by fixed byte values, so the results do
// not depend on the locale. Trimming steps over whole white-space characters from both ends, while
// decoding walks forward one valid UTF-8 sequence at a time. The trimmed and cut results are views
// into the caller's bytes, which must outlive them; decoding and upper-casing build new strings.
// No state is kept between calls.
bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte length of a Unicode white-space character starting at text[pos] (0 when none).
std::size_t space_length_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (is_ascii_space(c)) return 1;
    static constexpr std::array<std::string_view, 18> kWide = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE3\x80\x80"};
    for (auto w : kWide) {
        // Near the end of the text substr gives fewer bytes, which then compare unequal, so a
        // cut-off character is not taken for a space.
        if (text.substr(pos, w.size()) == w) return w.size();
    }
    if (text.substr(pos, 3) == "\xE2\x81\x9F") return 3;
    return 0;
}

// Length of the white-space character that ends text[..end) (0 when none).
std::size_t space_length_before(std::string_view text, std::size_t end) {
    // The length found must equal len, so the character ends exactly at end. For text ending in "
    // ab", len 3 starts on the blank, whose length is 1, and the result is 0.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        const std::size_t start = end - len;
        if (space_length_at(text, start) == len) return len;
    }
    return 0;
}

// Length of the valid UTF-8 sequence at text[pos], or 0 when the bytes there are invalid.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // The second byte's range is narrowed for four lead bytes: E0 and F0 would otherwise allow
        // overlong forms, ED the surrogates U+D800 to U+DFFF, and F4 values above U+10FFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (pos + len > text.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        const unsigned char min = i == 1 ? lo : 0x80;
        const unsigned char max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
    }
    return len;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = space_length_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t n = space_length_before(text, end);
        // Trailing white space may not reach back past begin, or the length computed below would
        // wrap around.
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t n = utf8_sequence_length(bytes, pos);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so decoding resumes at the very next byte. A cut-off E2 82
            // at the end gives two replacement characters.
            ++pos;
        } else {
            out.append(bytes.substr(pos, n));
            pos += n;
        }
    }
    return out;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte dropped; a continuation byte there means the cut splits a
    // character, so end moves back to its lead byte. Cutting 61 C3 A9 at 2 leaves just 61.
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max_value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Checked after the sign is removed, so a lone "+" gives nothing too.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying. With max_value 255, "255" passes as 25 is not above (255 - 5)
        // / 10 = 25, while "256" fails as 25 is above 24.
        if (value > (max_value - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace qorkiv
