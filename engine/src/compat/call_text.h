// Readers of the package-call texts the compatibility statements answer from their words:
// the argument text between parentheses, quote stripping and number reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// The text between the first '(' and the last ')'; nullopt when either is missing or the last
// ')' comes before the first '(' (such a call has no argument).
std::optional<std::string_view> argument_text(std::string_view text);

// The text between the first '(' and the last ')' of a package call written as a statement,
// or the refusal "{name}: missing parentheses" / "{name}: missing closing parenthesis".
struct CallArguments {
    std::string_view text;
    std::optional<std::string> refusal;
};
CallArguments call_arguments(std::string_view text, std::string_view name);

// `text` without every `quote` character at its start and at its end.
std::string_view strip_enclosing(std::string_view text, char quote);

// Trimmed of Unicode white space, then stripped of single quotes at both ends.
std::string_view unquote_argument(std::string_view text);

// The pieces between every `separator`, untrimmed; quotes mean nothing here.
std::vector<std::string_view> split_plain(std::string_view text, char separator);

// The pieces of the text between runs of Unicode white space (quotes mean nothing here).
std::vector<std::string_view> plain_words(std::string_view text);

// The text cut before its first Unicode white-space character (all of it when there is none).
std::string_view first_word(std::string_view text);

// The name as a double-quoted identifier, inner double quotes doubled.
std::string quoted_identifier(std::string_view name);

// The number with exactly one digit after the decimal point, an exact tie going to the even
// digit (2.25 gives "2.2").
std::string format_one_decimal(double value);

}  // namespace kivdb
