// The evaluator's interval values: their text form and how a client reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/interval_input.h"

namespace kivdb {

// The "##INTERVAL##months,days,microseconds##" value text of an interval, and its reverse (an
// unreadable field counts 0).
std::string interval_text(const IntervalParts& interval);
bool is_interval_text(std::string_view value);
IntervalParts interval_of_text(std::string_view value);
// The value text of an interval arithmetic gave, or PostgreSQL's "interval out of range" when
// no stored interval holds it.
std::string checked_interval_text(const IntervalParts& interval);
// The value text of an interval literal, or the error that refuses it.
std::string interval_literal_text(std::string_view literal);
// A value text as a client reads it: an interval in PostgreSQL's words, anything else as it is.
std::string presented_value_text(std::string value);

}  // namespace kivdb
