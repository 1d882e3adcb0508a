// The JSON of the REST door's replies: a statement's result as the reply object. Request bodies
// are read by door/json_body.h.
#pragma once

#include <string>
#include <string_view>

#include "core/query_result.h"

namespace qorkiv {

// One result cell as a JSON value: SQL NULL as null, a plain decimal number bare, anything else
// (the texts 'NULL' and '' included) as a string.
std::string json_cell(std::string_view cell);

// {"ok":..,"message":..,"rows_affected":..[,"columns":[..],"rows":[[..]..]]}
std::string result_to_json(const kivdb::QueryResult& result);

}  // namespace qorkiv
