// The misspelt clause words of a SELECT (FORM for FROM, WHER, GROUP Y, a trailing comma before
// FROM, a missing FROM item): the token PostgreSQL's parser stops at, so that a statement the
// executor could not read answers the syntax error a client expects rather than a name error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// The token at which the SELECT's grammar breaks, "" when it breaks at the end of the input,
// or nullopt when its select list, FROM list and GROUP BY / ORDER BY words read as a SELECT
// (or the statement takes a form this reader does not follow).
std::optional<std::string> misspelt_select_token(std::string_view text);

}  // namespace kivdb
