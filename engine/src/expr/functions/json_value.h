// The one JSON reader and writer of the JSON functions: a bounded recursive-descent parser
// into a small value tree, PostgreSQL's jsonb normal form (keys ordered, last duplicate wins)
// and compact or indented text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/result.h"

namespace kivdb::fn {

// Arrays and objects nested deeper than this are refused rather than risk the stack.
inline constexpr std::size_t kMaxJsonDepth = 1000;

// Verbatim is a json text embedded in a json result as it was stored (its blanks kept), as
// PostgreSQL embeds a json or jsonb value: it is only ever written, never compared.
enum class JsonKind : std::uint8_t { Null, Boolean, Number, String, Array, Object, Verbatim };

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    std::string text;  // a number's source text, a string's decoded UTF-8, a Verbatim's text
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in order
    // Where the value stands in the text parse_json read (json keeps its text as written):
    // the offset of its first byte and the count of its bytes.
    std::size_t source_at = 0;
    std::size_t source_size = 0;
};

// Parses a whole JSON text (RFC 8259, UTF-8, white space around). Anything else, nesting
// beyond kMaxJsonDepth included, fails with "invalid input syntax for type json".
Result<JsonValue> parse_json(std::string_view text);

// jsonb's normal form: in every object the last of duplicate keys wins and keys are ordered
// shorter first, then byte by byte; numbers are written as a NUMERIC writes them.
void normalise_jsonb(JsonValue& value);
// A text read as jsonb: parsed and in normal form; fails as parse_json.
Result<JsonValue> parse_jsonb(std::string_view text);
// A text as jsonb's output text; fails as parse_json.
Result<std::string> jsonb_text(std::string_view text);
// jsonb's order (-1, 0, 1): null < string < number < boolean < array < object; arrays and
// objects by size first, then element by element (an object key, then its value); numbers by
// value, strings byte by byte. Both values are in normal form.
int compare_jsonb(const JsonValue& a, const JsonValue& b);

// The text every jsonb of the same value shares, for keys of grouping and joins: its output
// text with each number's fraction zeros dropped (1.0 is 1). A text no jsonb reads is itself.
std::string jsonb_key_text(std::string_view text);

// Compact text: no blanks. Strings escape quotes, backslashes and control characters.
std::string write_json(const JsonValue& value);
// jsonb's output text: one blank after each comma and colon, as PostgreSQL prints a jsonb.
std::string write_jsonb(const JsonValue& value);
// Indented text: each level 4 blanks deeper, one blank after each colon.
std::string write_json_pretty(const JsonValue& value);

// "object", "array", "string", "number", "boolean" or "null".
std::string_view json_kind_name(JsonKind kind);

}  // namespace kivdb::fn
