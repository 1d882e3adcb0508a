// UTF-8 decoding and the case mappings of the alphabets with case in common use.
#include "expr/functions/unicode_text.h"

#include <array>

namespace kivdb::fn {
namespace {

// Turns UTF-8 bytes into code points and back, and maps case one code point at a time from small
// tables. Text mapping decodes first, then appends each mapped code point to the output, with the
// one-to-many cases handled at that last step. Malformed input never fails: it becomes U+FFFD, so
// everything after decoding sees scalar values only. The letter and digit tests work on the same
// decoded code points and use ranges instead of the case tables.
constexpr char32_t kReplacement = 0xFFFD;

// A block of letters in which the upper-case form of each pair comes first (or second).
struct PairBlock {
    char32_t first;
    char32_t last;
    bool upper_even;  // the upper-case letter sits at the even code point of the pair
};

// Each block starts with an upper-case letter and ends with a lower-case one, so a step of one to
// the partner stays inside it. The blocks break where that rhythm does: 0x0138 has no partner, and
// after it the upper-case letters are odd (0x0139 pairs with 0x013A).
constexpr std::array<PairBlock, 7> kPairBlocks = {{
    {0x0100, 0x012F, true},
    {0x0132, 0x0137, true},
    {0x0139, 0x0148, false},
    {0x014A, 0x0177, true},
    {0x0179, 0x017E, false},
    {0x0460, 0x0481, true},
    {0x048A, 0x04BF, true},
}};

// A run of upper-case letters whose lower-case forms lie `delta` code points above.
struct OffsetBlock {
    char32_t first;
    char32_t last;
    char32_t delta;
    // Guards both directions: 0x00D7 and 0x00F7 are the multiplication and division signs, 32
    // apart like the letters around them, and 0x03A2 + 32 is the final sigma, which has its own
    // entry in kLowerToUpper.
    char32_t skip;  // a code point inside the run that is not a letter of it (0: none)
};

constexpr std::array<OffsetBlock, 9> kOffsetBlocks = {{
    {U'A', U'Z', 32, 0},
    {0x00C0, 0x00DE, 32, 0x00D7},
    {0x0391, 0x03A9, 32, 0x03A2},
    {0x0388, 0x038A, 37, 0},
    {0x038E, 0x038F, 63, 0},
    {0x0410, 0x042F, 32, 0},
    {0x0400, 0x040F, 80, 0},
    {0xFF21, 0xFF3A, 32, 0},
    {0x0386, 0x0386, 38, 0},
}};

struct Special {
    char32_t cp;
    char32_t other;
};

// Irregular pairs outside the blocks: upper -> lower.
constexpr std::array<Special, 3> kUpperToLower = {
    {{0x0178, 0x00FF}, {0x038C, 0x03CC}, {0x0130, U'i'}}};
// Lower -> upper for letters without a lower-case partner of their own.
constexpr std::array<Special, 5> kLowerToUpper = {
    {{0x00FF, 0x0178}, {0x03CC, 0x038C}, {0x0131, U'I'}, {0x03C2, 0x03A3}, {0x017F, U'S'}}};

const PairBlock* pair_block(char32_t cp) {
    for (const auto& b : kPairBlocks) {
        if (cp >= b.first && cp <= b.last) return &b;
    }
    return nullptr;
}

bool is_pair_upper(const PairBlock& b, char32_t cp) { return ((cp % 2) == 0) == b.upper_even; }

// Not always reversible: 0x03C2 and 0x03C3 both give 0x03A3, which lowers to 0x03C3. A code point
// found in no table comes back unchanged.
char32_t to_upper_cp(char32_t cp) {
    for (const auto& s : kLowerToUpper) {
        if (s.cp == cp) return s.other;
    }
    for (const auto& b : kOffsetBlocks) {
        const char32_t lo_first = b.first + b.delta;
        const char32_t lo_last = b.last + b.delta;
        // The range test comes first, so the unsigned subtraction cannot wrap.
        if (cp >= lo_first && cp <= lo_last && cp - b.delta != b.skip) return cp - b.delta;
    }
    if (cp == 0x00B5) return 0x039C;
    if (const PairBlock* b = pair_block(cp); b && !is_pair_upper(*b, cp)) return cp - 1;
    return cp;
}

char32_t to_lower_cp(char32_t cp) {
    for (const auto& s : kUpperToLower) {
        if (s.cp == cp) return s.other;
    }
    for (const auto& b : kOffsetBlocks) {
        if (cp >= b.first && cp <= b.last && cp != b.skip) return cp + b.delta;
    }
    if (const PairBlock* b = pair_block(cp); b && is_pair_upper(*b, cp) && cp < b->last) {
        return cp + 1;
    }
    return cp;
}

// Gives 0 for a byte that cannot start a sequence: continuation bytes, 0xC0 and 0xC1 (they could
// only encode ASCII overlong) and anything above 0xF4.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = sequence_length(lead);
        if (len == 1) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The lead byte gives the top bits and each continuation byte six more: E2 82 AC goes 0x2,
        // 0x82, 0x20AC. For length 0 the value is meaningless, but `valid` is false then.
        char32_t cp = len == 2 ? (lead & 0x1Fu) : len == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
        bool valid = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            valid = (c & 0xC0u) == 0x80u;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Two-byte forms need no check here, as sequence_length already refuses their overlong
        // leads.
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (!valid || overlong || !is_scalar_value(cp)) {
            out.push_back(kReplacement);
            // Only one byte is skipped, so decoding resumes at the next possible lead: E2 82 41
            // gives U+FFFD twice, then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Does not check its argument; callers pass a scalar value.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string encode_utf8(const std::vector<char32_t>& cps, std::size_t from, std::size_t count) {
    std::string out;
    // Comparing `i - from` with `count` avoids the overflow `from + count` could have, so a huge
    // `count` means up to the end.
    for (std::size_t i = from; i < cps.size() && i - from < count; ++i) append_utf8(out, cps[i]);
    return out;
}

std::size_t char_count(std::string_view text) { return decode_utf8(text).size(); }

bool is_scalar_value(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

void append_upper(std::string& out, char32_t cp) {
    // Sharp s becomes two letters, which the one-to-one tables cannot express.
    if (cp == 0x00DF) {
        out += "SS";
        return;
    }
    append_utf8(out, to_upper_cp(cp));
}

void append_lower(std::string& out, char32_t cp) {
    append_utf8(out, to_lower_cp(cp));
    // The table gives plain 'i' for 0x0130; the combining dot above is added here, so two bytes
    // become three.
    if (cp == 0x0130) append_utf8(out, 0x0307);
}

std::string upper_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t cp : decode_utf8(text)) append_upper(out, cp);
    return out;
}

std::string lower_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t cp : decode_utf8(text)) append_lower(out, cp);
    return out;
}

// Beyond ASCII this is a broad test: from 0xC0 up, whatever is not excluded counts as a letter,
// combining marks included.
bool is_letter(char32_t cp) {
    if (cp < 0x80) return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z');
    if (cp == 0x00AA || cp == 0x00B5 || cp == 0x00BA) return true;
    if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
    // Punctuation, symbols and spaces of the general blocks do not continue words.
    const bool punctuation = (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
                             (cp >= 0xFF00 && cp <= 0xFF20) || (cp >= 0xFE30 && cp <= 0xFE4F);
    return !punctuation;
}

bool is_alphanumeric(char32_t cp) {
    // Full-width digits fall in a range is_letter excludes, so they are admitted here.
    return is_letter(cp) || (cp >= U'0' && cp <= U'9') || (cp >= 0xFF10 && cp <= 0xFF19);
}

}  // namespace kivdb::fn
