// The JSON of the REST door: escaping, the statement inside a request body, and a statement's
// result as the reply object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace qorkiv {

// The statement of a body such as {"sql":"SELECT 1"}: the string after the first "sql" key,
// its escapes decoded (\\ \n \r \t \" ; any other escape kept as written). nullopt when the body
// holds no "sql" followed by a colon and a string.
std::optional<std::string> parse_rest_body(std::string_view body);

// One result cell as a JSON value: SQL NULL as null, a plain decimal number bare, anything else
// (the texts 'NULL' and '' included) as a string.
std::string json_cell(std::string_view cell);

// {"ok":..,"message":..,"rows_affected":..[,"columns":[..],"rows":[[..]..]]}
std::string result_to_json(const kivdb::QueryResult& result);

}  // namespace qorkiv
