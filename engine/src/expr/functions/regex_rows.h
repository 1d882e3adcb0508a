// The regular-expression functions' matches as lists, shared by the scalar calls and the
// set-returning forms (regexp_matches, regexp_split_to_table) read as row sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb::fn {

// The text[] of each match of `pattern` in `text`: its groups, or the whole match when the
// pattern has none; every match with the "g" flag, else the first. "i" ignores case.
Result<std::vector<std::string>> regexp_match_arrays(std::string_view text, std::string_view pattern,
                                                     std::string_view flags);

// The pieces of `text` between the matches of `pattern`; a match of no characters at the
// start of a piece splits nothing.
Result<std::vector<std::string>> regexp_split(std::string_view text, std::string_view pattern,
                                              std::string_view flags);

}  // namespace kivdb::fn
