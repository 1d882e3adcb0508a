// Escape strings and dollar-quoted bodies.
#include "core/string_constants.h"

#include <array>
#include <cstdint>

#include "core/quoting.h"
#include "core/text_encoding.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Decodes escape strings and dollar-quoted bodies into their values, and finds where such a
// constant ends within a longer text. Decoding moves one index through the text: the string reader
// hands each backslash sequence to the escape readers, which append bytes and leave the index
// after what they consumed. An empty optional means the text is not such a constant, while an
// error inside it reports bad escapes or bytes.
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    const char lower = ascii_lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The single-byte escapes, by the letter after the backslash.
constexpr std::array<std::pair<char, char>, 5> kNamedEscapes = {
    {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'b', '\b'}, {'f', '\f'}}};

// The value of the `digits` hex digits at body[i]; nothing when fewer are there. Advances i.
std::optional<std::uint32_t> read_hex_digits(std::string_view body, std::size_t& i, int digits) {
    std::uint32_t value = 0;
    for (int k = 0; k < digits; ++k, ++i) {
        if (i >= body.size() || hex_value(body[i]) < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(hex_value(body[i]));
    }
    return value;
}

bool is_high_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_utf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    // Counts the bytes after the lead byte: 0xE9 needs one and becomes C3 A9, 0x1F600 needs three
    // and becomes F0 9F 98 80.
    const int continuation = c < 0x800 ? 1 : (c < 0x10000 ? 2 : 3);
    static constexpr std::array<std::uint8_t, 4> kLead = {0, 0xC0, 0xE0, 0xF0};
    out.push_back(static_cast<char>(kLead[continuation] | (c >> (6 * continuation))));
    for (int k = continuation - 1; k >= 0; --k) {
        out.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
    }
}

// A \uXXXX or \UXXXXXXXX escape at body[i] (just after the backslash), a surrogate pair
// written as two \u escapes joined into one character, appended to `out` as UTF-8. Advances i.
Status read_unicode_escape(std::string_view body, std::size_t& i, std::string& out) {
    const int digits = body[i++] == 'u' ? 4 : 8;
    std::optional<std::uint32_t> c = read_hex_digits(body, i, digits);
    if (!c) return Error{"invalid Unicode escape"};
    if (is_high_surrogate(*c)) {
        // Reads ahead on a separate index, so i moves past the second escape only once that has
        // proved to be a low surrogate.
        std::size_t next = i + 2;
        const bool paired = body.substr(i).starts_with("\\u");
        const std::optional<std::uint32_t> low =
            paired ? read_hex_digits(body, next, 4) : std::nullopt;
        if (!low || !is_low_surrogate(*low)) return Error{"invalid Unicode surrogate pair"};
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((*c - 0xD800) << 10) + (*low - 0xDC00);
        i = next;
    } else if (is_low_surrogate(*c)) {
        return Error{"invalid Unicode surrogate pair"};
    }
    // The upper bound also keeps append_utf8 within four bytes, as eight hex digits can spell far
    // larger values.
    if (*c == 0 || *c > 0x10FFFF) return Error{"invalid Unicode escape value"};
    append_utf8(*c, out);
    return ok_status();
}

// The escape at body[i] (just after the backslash) appended to `out`; advances i.
Status read_escape(std::string_view body, std::size_t& i, std::string& out) {
    const char c = body[i];
    if (c == 'u' || c == 'U') return read_unicode_escape(body, i, out);
    ++i;
    for (const auto& [name, byte] : kNamedEscapes) {
        if (c == name) {
            out.push_back(byte);
            return ok_status();
        }
    }
    // Takes one or two digits, so \x41 gives 4 * 16 + 1 = 65. With no hex digit after it, \x falls
    // through and yields a plain x.
    if (c == 'x' && i < body.size() && hex_value(body[i]) >= 0) {
        int value = hex_value(body[i++]);
        if (i < body.size() && hex_value(body[i]) >= 0) value = value * 16 + hex_value(body[i++]);
        out.push_back(static_cast<char>(value));
        return ok_status();
    }
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int k = 0; k < 2 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++k) {
            value = value * 8 + (body[i++] - '0');
        }
        // Three octal digits can exceed a byte: \777 is 511, of which the mask keeps 255.
        out.push_back(static_cast<char>(value & 0xFF));
        return ok_status();
    }
    out.push_back(c);
    return ok_status();
}

std::optional<Result<std::string>> read_escape_string(std::string_view text) {
    if (text.size() < 3 || ascii_upper(text[0]) != 'E' || text[1] != '\'') return std::nullopt;
    std::string out;
    std::size_t i = 2;
    while (i < text.size()) {
        const char c = text[i];
        // Consuming the backslash together with the byte after it keeps \' from closing the
        // string. A backslash that ends the text is copied as it is, and the string then counts as
        // unclosed.
        if (c == '\\' && i + 1 < text.size()) {
            ++i;
            if (Status read = read_escape(text, i, out); !read)
                return Result<std::string>(Error{read.error()});
        } else if (c == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                out.push_back('\'');
                i += 2;
            } else {
                // The closing quote must end the text.
                if (i + 1 != text.size()) return std::nullopt;
                // Escapes can spell bytes no text may hold: refused as the door refuses them.
                if (std::optional<std::string> invalid = invalid_utf8_message(out)) {
                    // The check waits for the whole value because several escapes may form one
                    // character: \xC3 and \xA9 are valid only together.
                    return Result<std::string>(Error{*invalid});
                }
                return Result<std::string>(std::move(out));
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return std::nullopt;
}

std::optional<Result<std::string>> read_dollar_quoted(std::string_view text) {
    if (text.size() < 4 || text.front() != '$') return std::nullopt;
    const std::size_t tag_end = text.find('$', 1);
    if (tag_end == std::string_view::npos) return std::nullopt;
    const std::string_view tag = text.substr(0, tag_end + 1);
    for (const char c : tag.substr(1, tag.size() - 2)) {
        if (!is_word_byte(c)) return std::nullopt;
    }
    // A tag may contain digits but not begin with one, so $1$ opens no body.
    if (tag.size() > 2 && is_ascii_digit(tag[1])) return std::nullopt;
    // The size test stops the two delimiters from sharing bytes: $a$a$ ends with $a$, yet its 5
    // bytes are fewer than the 6 needed.
    if (text.size() < 2 * tag.size() || !text.ends_with(tag)) return std::nullopt;
    const std::string_view body = text.substr(tag.size(), text.size() - 2 * tag.size());
    // A tag inside means the body closed earlier and more text follows, as in $$a$$b$$.
    if (body.find(tag) != std::string_view::npos) return std::nullopt;
    return Result<std::string>(std::string(body));
}

}  // namespace

std::optional<Result<std::string>> read_string_constant(std::string_view text) {
    if (auto escaped = read_escape_string(text)) return escaped;
    return read_dollar_quoted(text);
}

std::optional<std::size_t> string_constant_end(std::string_view text, std::size_t pos) {
    if (pos + 1 < text.size() && (text[pos] == 'E' || text[pos] == 'e') && text[pos + 1] == '\'') {
        const QuotedRun run = quoted_run(text, pos + 1);
        return run.closed ? std::optional<std::size_t>(run.end) : std::nullopt;
    }
    const std::size_t tag = dollar_quote_tag_length(text, pos);
    if (tag == 0) return std::nullopt;
    // Searching from pos + tag keeps the opening tag from matching itself: in $a$x$a$ the close is
    // found at 4 and the end is 7.
    const std::size_t close = text.find(text.substr(pos, tag), pos + tag);
    if (close == std::string_view::npos) return std::nullopt;
    return close + tag;
}

}  // namespace kivdb
