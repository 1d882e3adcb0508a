// LIKE matching over characters and the character-set / substring pattern match.
#include "expr/pattern_match.h"

#include <array>
#include <cstdint>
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
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
            out.push_back(b);
            ++i;
            continue;
        }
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

bool like_match(std::string_view text, std::string_view pattern, bool fold) {
    std::vector<char32_t> t = decode_utf8(text);
    std::vector<char32_t> p = decode_utf8(pattern);
    if (fold) {
        for (auto& c : t) c = lower_char(c);
        for (auto& c : p) c = lower_char(c);
    }
    const std::size_t n = p.size();
    std::vector<std::uint8_t> previous(n + 1, 0);
    std::vector<std::uint8_t> current(n + 1, 0);
    previous[0] = 1;
    for (std::size_t j = 1; j <= n && p[j - 1] == U'%'; ++j) previous[j] = 1;
    for (const char32_t c : t) {
        current[0] = 0;
        for (std::size_t j = 1; j <= n; ++j) {
            const char32_t pc = p[j - 1];
            if (pc == U'_') {
                current[j] = previous[j - 1];
            } else if (pc == U'%') {
                current[j] = current[j - 1] | previous[j];
            } else {
                current[j] = (pc == c) ? previous[j - 1] : 0;
            }
        }
        previous.swap(current);
    }
    return previous[n] != 0;
}

std::optional<std::pair<std::size_t, std::size_t>> pattern_match(std::string_view text,
                                                                 std::string_view pattern) {
    if (pattern.find('[') == std::string_view::npos) {
        const std::size_t pos = text.find(pattern);
        if (pos == std::string_view::npos) return std::nullopt;
        return std::pair{pos, pos + pattern.size()};
    }
    std::array<bool, 256> set{};
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '[' || i + 1 >= pattern.size()) continue;
        ++i;
        while (i < pattern.size() && pattern[i] != ']') {
            const auto first = static_cast<unsigned char>(pattern[i]);
            if (i + 2 < pattern.size() && pattern[i + 1] == '-') {
                const auto last = static_cast<unsigned char>(pattern[i + 2]);
                for (unsigned v = first; v <= last; ++v) set[v] = true;
                i += 3;
            } else {
                set[first] = true;
                ++i;
            }
        }
    }
    // Walk characters; a character belongs to the set when its code fits a byte and is set.
    std::optional<std::size_t> start;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t width = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (i + width > text.size()) width = 1;
        char32_t cp = b;
        if (width == 2) cp = ((b & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
        const bool member = (width == 1 || width == 2) && cp < 256 && set[cp];
        if (member && !start) start = i;
        if (!member && start) return std::pair{*start, i};
        i += width;
    }
    if (start) return std::pair{*start, text.size()};
    return std::nullopt;
}

}  // namespace kivdb
