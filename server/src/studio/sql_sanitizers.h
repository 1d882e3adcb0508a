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

// The field `key` of the body (required_body_field: a string or a number) as a quoted literal;
// a missing field is refused with its name.
kivdb::Result<std::string> sql_quoted_value(std::string_view body, std::string_view key);

// The field `key` (a string or a JSON number) when it is a number written as an optional minus
// sign, digits, and optionally a full stop and digits; unquoted. Another character, or another
// shape ("1--", "1-2.3."), is refused.
kivdb::Result<std::string> sql_numeric_value(std::string_view body, std::string_view key);

// The field `key` when it is a non-empty name of at most 128 ASCII letters, digits and
// underscores, unquoted.
kivdb::Result<std::string> sql_identifier_value(std::string_view body, std::string_view key);

// The same check on a text the route already holds (a name from the target, a decoded field).
kivdb::Result<std::string> sanitize_sql_identifier(std::string_view text);

// A name as the engine keeps it (a listed job's or policy's): double-quoted, inner double quotes
// doubled, so every name reads back whole, blanks and capitals included. Refused when empty or
// over 128 bytes.
kivdb::Result<std::string> quoted_sql_name(std::string_view name);

// The field `key` as such a name, quoted.
kivdb::Result<std::string> sql_name_value(std::string_view body, std::string_view key);


// Identifiers joined by full stops (schema.table), each checked as above.
kivdb::Result<std::string> sanitize_qualified_identifier(std::string_view text);

// A table privilege a GRANT or REVOKE may name: SELECT, INSERT, UPDATE, DELETE, TRUNCATE,
// REFERENCES, TRIGGER or ALL [PRIVILEGES], in any letter case and blanks; a comma-separated
// list of them too.
bool is_table_privilege(std::string_view text);

// Comma-separated items of words (ASCII letters, digits, underscores; words of an item apart
// by single blanks), such as "SELECT, CREATE TABLE".
bool is_word_list(std::string_view text);

}  // namespace qorkiv
