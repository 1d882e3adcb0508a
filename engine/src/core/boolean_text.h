// Reading a boolean from text as PostgreSQL's boolean input does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// true for t, true, y, yes, on, 1 and false for f, false, n, no, off, 0, in any letter case,
// with ASCII white space around them ignored; a shorter start of true, false, yes or no counts
// (tr, fal, ye), "of" is off, but "o" is neither. Nothing for any other text.
std::optional<bool> parse_boolean_text(std::string_view text);

// The refusal of a text that is no boolean: invalid input syntax for type boolean: "maybe".
std::string boolean_input_error(std::string_view text);

}  // namespace kivdb
