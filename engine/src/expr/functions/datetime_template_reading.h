// TO_DATE and TO_TIMESTAMP: a text read by a template of datetime fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "expr/functions/datetime_parts.h"

namespace kivdb::fn {

// The wall clock the text names, with the offset its TZH/TZM fields gave (seconds east of
// UTC), if any. Refused with PostgreSQL's message when a field cannot be read, two fields
// disagree or the date or clock does not exist.
Result<TimestampParts> read_by_datetime_template(std::string_view text, std::string_view format);

}  // namespace kivdb::fn
