// Escape strings and dollar-quoted bodies.
#include "core/string_constants.h"

#include <array>

#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    const char lower = ascii_lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The byte a backslash escape at body[i] (just after the backslash) stands for; advances i.
char read_escape(std::string_view body, std::size_t& i) {
    static constexpr std::array<std::pair<char, char>, 5> kNamed = {
        {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'b', '\b'}, {'f', '\f'}}};
    const char c = body[i++];
    for (const auto& [name, byte] : kNamed) {
        if (c == name) return byte;
    }
    if (c == 'x' && i < body.size() && hex_value(body[i]) >= 0) {
        int value = hex_value(body[i++]);
        if (i < body.size() && hex_value(body[i]) >= 0) value = value * 16 + hex_value(body[i++]);
        return static_cast<char>(value);
    }
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int k = 0; k < 2 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++k) {
            value = value * 8 + (body[i++] - '0');
        }
        return static_cast<char>(value & 0xFF);
    }
    return c;
}

std::optional<std::string> read_escape_string(std::string_view text) {
    if (text.size() < 3 || ascii_upper(text[0]) != 'E' || text[1] != '\'') return std::nullopt;
    std::string out;
    std::size_t i = 2;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            ++i;
            out.push_back(read_escape(text, i));
        } else if (c == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                out.push_back('\'');
                i += 2;
            } else {
                // The closing quote must end the text.
                return i + 1 == text.size() ? std::optional<std::string>(out) : std::nullopt;
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_dollar_quoted(std::string_view text) {
    if (text.size() < 4 || text.front() != '$') return std::nullopt;
    const std::size_t tag_end = text.find('$', 1);
    if (tag_end == std::string_view::npos) return std::nullopt;
    const std::string_view tag = text.substr(0, tag_end + 1);
    for (const char c : tag.substr(1, tag.size() - 2)) {
        if (!is_word_byte(c)) return std::nullopt;
    }
    if (tag.size() > 2 && is_ascii_digit(tag[1])) return std::nullopt;
    if (text.size() < 2 * tag.size() || !text.ends_with(tag)) return std::nullopt;
    const std::string_view body = text.substr(tag.size(), text.size() - 2 * tag.size());
    if (body.find(tag) != std::string_view::npos) return std::nullopt;
    return std::string(body);
}

}  // namespace

std::optional<std::string> read_string_constant(std::string_view text) {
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
    const std::size_t close = text.find(text.substr(pos, tag), pos + tag);
    if (close == std::string_view::npos) return std::nullopt;
    return close + tag;
}

}  // namespace kivdb
