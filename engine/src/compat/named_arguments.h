// The reader of one named argument of a package call: name => value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// The value of the argument `name` (written in lower case) in `statement`: the first
// "name =>" (else the first "name=>") found in the statement with its ASCII letters
// lower-cased, as a plain substring (the name may end a longer word). The value follows the
// next "=>" after white space: a quoted value runs to the next single quote (none: nullopt);
// any other runs to the first ',' or ')' or the end, trimmed. nullopt when the name is absent.
std::optional<std::string> named_arg_value(std::string_view statement, std::string_view name);

}  // namespace kivdb
