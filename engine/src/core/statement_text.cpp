// Text helpers of the statement entry: tidying statement texts.
#include "core/statement_text.h"

#include "core/text_util.h"

namespace kivdb {

// Narrows the view it is given and copies no characters, so results last only as long as the
// caller's text.
std::string_view strip_trailing_semicolons(std::string_view text) {
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return text;
}

std::string_view tidy_statement(std::string_view text) {
    // For "a ;" the last trim drops the blank the semicolon hid; "a; ;" still keeps its first
    // semicolon.
    return trim(strip_trailing_semicolons(trim(text)));
}

std::optional<std::string_view> between_first_quotes(std::string_view text) {
    const std::size_t open = text.find('\'');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find('\'', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return text.substr(open + 1, close - open - 1);
}

}  // namespace kivdb
