// Cutting the value out of a SET statement.
#include "statement/setting_value.h"

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"

namespace kivdb {

// Takes what follows a setting's name, accepts "=" or the word TO, and returns a view into the
// caller's text, which must outlive the result.
std::optional<std::string_view> setting_value_after(std::string_view rest) {
    rest = trim(rest);
    if (rest.starts_with('=')) {
        rest.remove_prefix(1);
    } else if (const std::optional<std::size_t> to = match_leading_words(rest, {"TO"})) {
        rest.remove_prefix(*to);
    } else {
        return std::nullopt;
    }
    // The outer trim drops blanks that stood before the semicolon: "= 5 ;" gives "5".
    return trim(strip_trailing_semicolons(trim(rest)));
}

}  // namespace kivdb
