// The type of generate_series' values, as PostgreSQL picks its form from the arguments' types.
#pragma once

#include <optional>
#include <string_view>

#include "core/value.h"

namespace kivdb {

// Over instants: timestamps from a timestamp, timestamptz from a date or a timestamptz. Over
// numbers: numeric when a bound or the step is numeric, else bigint when one is bigint, else
// integer (a bound whose type the text does not tell, a parameter or a sub-select, reads as
// an integer). Nothing for any other argument type.
std::optional<ValueType> series_type(std::string_view arguments);

}  // namespace kivdb
