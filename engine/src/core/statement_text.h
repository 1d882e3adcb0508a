// Text helpers of the statement entry: tidying statement texts and keyword tests.
#pragma once

#include <optional>
#include <string_view>

namespace kivdb {

// Removes every trailing ';' (repeatedly, nothing trimmed in between).
std::string_view strip_trailing_semicolons(std::string_view text);

// Trim, strip trailing ';', trim again: how statement texts are tidied before use.
std::string_view tidy_statement(std::string_view text);

// The text between the first two single quotes, if there are two (no escapes are read).
std::optional<std::string_view> between_first_quotes(std::string_view text);

// Byte-wise prefix and fragment tests, as the statement recognisers make them on the
// recogniser view.
inline bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

inline bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

}  // namespace kivdb
