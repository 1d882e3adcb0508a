// The one reader of JSON request bodies, shared by the REST door and the console: the body must
// be one JSON object, read strictly (every escape, \uXXXX with surrogate pairs, no control
// characters inside strings, no trailing text, nesting bounded), and fields are its top-level
// members: a key that appears only inside another value or another object is not a field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qorkiv {

// Objects and arrays nested deeper than this are refused, so no body can exhaust the stack.
inline constexpr int kMaxJsonBodyDepth = 64;

// The decoded value of the string member `key` (the first one when the key repeats); nullopt
// when the object has no such member or its value is not a string. An error names what makes
// the body not a JSON object.
kivdb::Result<std::optional<std::string>> json_string_member(std::string_view body,
                                                             std::string_view key);

// The same for a member that is a string or a number: a number is given as written ("21",
// "-1.5e3"); nullopt also when the value is true, false, null, an object or an array.
kivdb::Result<std::optional<std::string>> json_text_member(std::string_view body,
                                                           std::string_view key);

// The same for any member: true, false, null, an object or an array as written.
kivdb::Result<std::optional<std::string>> json_scalar_member(std::string_view body,
                                                             std::string_view key);

// The raw text of each object element of the array member `key`, in order (other elements are
// skipped); nullopt when there is no such member or it is not an array.
kivdb::Result<std::optional<std::vector<std::string>>> json_object_array_member(
    std::string_view body, std::string_view key);

}  // namespace qorkiv
