// The checks every request value passes before the console writes it into SQL text. A quoted
// value is written with the engine's one literal quoting; identifiers and numbers are accepted
// only from a small character set, so no value can change what a statement does.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace qorkiv {

inline constexpr std::size_t kMaxSqlValueBytes = 4096;
inline constexpr std::size_t kMaxSqlIdentifierBytes = 128;

// At most 4,096 bytes, no NUL: the text as a single-quoted literal, quotes doubled.
kivdb::Result<std::string> sanitize_sql_value(std::string_view text);

// The raw field `key` of the body (json_field_text) as a quoted literal; a missing field is ''.
kivdb::Result<std::string> sql_quoted_value(std::string_view body, std::string_view key);

// A non-empty run of digits, minus signs and full stops, unquoted.
kivdb::Result<std::string> sql_numeric_value(std::string_view body, std::string_view key);

// A non-empty name of at most 128 ASCII letters, digits and underscores, unquoted.
kivdb::Result<std::string> sql_identifier_value(std::string_view body, std::string_view key);

// The same check on a text the route already holds (a name from the target, a decoded field).
kivdb::Result<std::string> sanitize_sql_identifier(std::string_view text);

// Identifiers joined by full stops (schema.table), each checked as above.
kivdb::Result<std::string> sanitize_qualified_identifier(std::string_view text);

// A non-empty list of keywords and names such as "SELECT, INSERT" or "ALL PRIVILEGES": ASCII
// letters, digits, underscores, blanks, commas and full stops only, so it can add no clause
// that quotes, operators or a second statement would need.
kivdb::Result<std::string> sanitize_sql_keyword_list(std::string_view text);

}  // namespace qorkiv
