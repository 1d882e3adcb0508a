// LIKE matching over characters and the character-set / substring pattern match.
#include "expr/pattern_match.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivdb {
namespace {

// Decodes UTF-8 into scalar values; a malformed byte stands for itself.
std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // The second test refuses a sequence cut off by the end of the text, so the loop below
        // cannot read past it.
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte: with extra = 1 the mask is 0x1F, so C3 A9
        // starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            out.push_back(b);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Maps one character to one character, so folding does not change how many characters "_" has to
// match. 0xD7, the multiplication sign, lies among the Latin capitals but has no lower case.
char32_t lower_char(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 32;
    }
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

namespace {

// A pattern character and whether it stands for itself (escaped or an ordinary character)
// rather than for "any run" (%) or "one character" (_).
struct PatternChar {
    char32_t c;
    bool literal;
};

std::optional<std::vector<PatternChar>> read_pattern(std::string_view pattern, bool fold,
                                                     std::string_view escape) {
    const std::vector<char32_t> escape_chars = decode_utf8(escape);
    if (escape_chars.size() > 1) return std::nullopt;
    const std::optional<char32_t> esc =
        escape_chars.empty() ? std::nullopt : std::optional<char32_t>(escape_chars[0]);
    std::vector<char32_t> p = decode_utf8(pattern);
    std::vector<PatternChar> out;
    out.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        // Tested before the wildcards and on the unfolded character, so "%" may itself be the
        // escape, and an escape letter counts in its own case only. The pattern "a\%" gives a
        // literal "a" and a literal "%".
        if (esc && p[i] == *esc) {
            if (++i == p.size()) return std::nullopt;
            out.push_back({fold ? lower_char(p[i]) : p[i], true});
            continue;
        }
        const bool wildcard = p[i] == U'%' || p[i] == U'_';
        out.push_back({fold && !wildcard ? lower_char(p[i]) : p[i], !wildcard});
    }
    return out;
}

}  // namespace

// Folding has no effect on validity, so it is off here. An escape longer than one character also
// gives false.
bool like_pattern_valid(std::string_view pattern, std::string_view escape) {
    return read_pattern(pattern, false, escape).has_value();
}

// Works row by row: previous[j] tells whether the text read so far matches the first j pattern
// characters. With "a%" and "abc" the rows are 1 0 0, then 0 1 1 after "a", then 0 0 1 after "b"
// and after "c", so the last cell reports a match. Time grows with text length times pattern
// length, however many "%" there are.
std::optional<bool> like_match(std::string_view text, std::string_view pattern, bool fold,
                               std::string_view escape) {
    const auto read = read_pattern(pattern, fold, escape);
    if (!read) return std::nullopt;
    const std::vector<PatternChar>& p = *read;
    std::vector<char32_t> t = decode_utf8(text);
    if (fold) {
        for (auto& c : t) c = lower_char(c);
    }
    const auto any_run = [](const PatternChar& pc) { return !pc.literal && pc.c == U'%'; };
    const std::size_t n = p.size();
    std::vector<std::uint8_t> previous(n + 1, 0);
    std::vector<std::uint8_t> current(n + 1, 0);
    previous[0] = 1;
    for (std::size_t j = 1; j <= n && any_run(p[j - 1]); ++j) previous[j] = 1;
    for (const char32_t c : t) {
        // After a swap this row holds old cells, and text already read cannot match an empty
        // pattern.
        current[0] = 0;
        for (std::size_t j = 1; j <= n; ++j) {
            const PatternChar& pc = p[j - 1];
            if (pc.literal) {
                current[j] = (pc.c == c) ? previous[j - 1] : 0;
            } else if (pc.c == U'_') {
                current[j] = previous[j - 1];
            } else {
                // "%" either takes nothing (current[j - 1]) or takes this character as well
                // (previous[j]).
                current[j] = current[j - 1] | previous[j];
            }
        }
        previous.swap(current);
    }
    return previous[n] != 0;
}

}  // namespace kivdb
