// Readers of package-call texts.
#include "compat/call_text.h"

#include <charconv>

#include "core/text_util.h"

namespace kivdb {

// Cuts statement texts into pieces by plain character scans, and writes names and numbers back as
// text. The readers return views into the caller's text, so that text must outlive their results.
// Parentheses are not paired up: the outermost ones count, and "f(a, g(b))" gives "a, g(b)".
std::optional<std::string_view> argument_text(std::string_view text) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    // "f()" gives an empty view, which differs from the nullopt of a text without parentheses.
    return text.substr(open + 1, close - open - 1);
}

CallArguments call_arguments(std::string_view text, std::string_view name) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) return {{}, std::string(name) + ": missing parentheses"};
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close < open) {
        return {{}, std::string(name) + ": missing closing parenthesis"};
    }
    return {text.substr(open + 1, close - open - 1), std::nullopt};
}

std::string_view strip_enclosing(std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
}

std::string_view unquote_argument(std::string_view text) {
    return strip_enclosing(trim(text), '\'');
}

std::vector<std::string_view> split_plain(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // The rest after the last separator is always added, so n separators give n + 1 pieces: "a,,b"
    // gives "a", "" and "b", and an empty text gives one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string_view> plain_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t start = 0;
    bool in_word = false;
    while (i < text.size()) {
        // The length in bytes of the white space at i, 0 when there is none, so a multi-byte space
        // is skipped whole.
        const std::size_t ws = whitespace_length_at(text, i);
        if (ws != 0) {
            if (in_word) words.push_back(text.substr(start, i - start));
            in_word = false;
            i += ws;
            continue;
        }
        if (!in_word) start = i;
        in_word = true;
        ++i;
    }
    // A word that runs to the end of the text has no white space behind it to close it in the
    // loop.
    if (in_word) words.push_back(text.substr(start));
    return words;
}

std::string_view first_word(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Leading white space gives an empty word, so callers trim first.
        if (whitespace_length_at(text, i) != 0) return text.substr(0, i);
    }
    return text;
}

std::string quoted_identifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string format_one_decimal(double value) {
    // The largest double has 309 digits before the point; with sign, point and one decimal that is
    // 312 characters, so it fits.
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 1);
    if (ec != std::errc()) return "0.0";
    return std::string(buffer, end);
}

}  // namespace kivdb
