// Writing text as a JSON string: the one escaper the SQL JSON functions, the JSON aggregates and
// the REST door share.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// How control characters other than newline, carriage return and tab are written: backspace and
// form feed by their short names (\b, \f) as PostgreSQL's JSON output does, or every one as
// \u00XX.
enum class JsonControlNames { Short, Unicode };

// Appends `text` escaped for the inside of a JSON string (no surrounding quotes).
void append_json_escaped(std::string& out, std::string_view text,
                         JsonControlNames names = JsonControlNames::Short);

// `text` as a quoted JSON string.
std::string json_quote(std::string_view text, JsonControlNames names = JsonControlNames::Short);

}  // namespace kivdb
