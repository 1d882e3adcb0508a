// The evaluator's interval values: their text form and how a client reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/interval.h"

namespace kivdb {

// The "##INTERVAL##months,days,microseconds##" value text of an interval, and its reverse (an
// unreadable field counts 0).
std::string interval_text(const IntervalParts& interval);
bool is_interval_text(std::string_view value);
IntervalParts interval_of_text(std::string_view value);
// A value text as a client reads it: an interval in PostgreSQL's words, anything else as it is.
std::string presented_value_text(std::string value);

}  // namespace kivdb
