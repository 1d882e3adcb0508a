// The console's JSON text: escaping for replies, and the readers that take one field out of a
// request body with the JSON reader every door shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"

namespace qorkiv {

// Escaped for the inside of a JSON string: quote, backslash, \n, \r, \t, every other control
// character as \u00xx; everything else, non-ASCII included, unchanged.
std::string json_escape_text(std::string_view text);
// The same, in double quotes.
std::string studio_json_quote(std::string_view text);

// The text of the member `key` of the body's JSON object (door/json_body.h): a string decoded,
// a number as written; absent when the member is missing or of another kind, and when the body
// is not valid JSON, so a malformed body is answered as one without the field.
std::optional<std::string> json_body_field(std::string_view body, std::string_view key);

// The same for a field the route cannot do without; the error names it ("Missing 'name'
// field"), or says why the body is no JSON object.
kivdb::Result<std::string> required_body_field(std::string_view body, std::string_view key);

// The member `key` read as a switch: JSON true or false, or the same words, "1" or "0" as a
// string or number; absent when the member is missing or null (the route's default applies).
// Any other value is refused with an error naming the field.
kivdb::Result<std::optional<bool>> json_body_flag(std::string_view body, std::string_view key);
// Its value, or `fallback` when the member is absent or no switch.
bool json_body_switch(std::string_view body, std::string_view key, bool fallback);

// The raw text of each object in the array member `key`, in order; other elements are skipped.
// Absent when the member is not an array or the body is not valid JSON.
std::optional<std::vector<std::string>> json_body_object_array(std::string_view body,
                                                               std::string_view key);

// A result as {"ok":true,"columns":[...],"rows":[[...]],"message":"..."} with every name and
// cell a JSON string (SQL NULL as null), or {"ok":false,"error":"..."}.
std::string result_to_json_table(const kivdb::QueryResult& result);

// The rows of a result as [[cell,...],...], each cell a JSON string or null for SQL NULL.
std::string result_rows_json(const kivdb::QueryResult& result);

// A result cell as JSON: a string, or null for SQL NULL.
std::string studio_json_cell(std::string_view cell);

}  // namespace qorkiv
