// Arithmetic of dates, timestamps and intervals over evaluator value texts, with PostgreSQL's
// answers: months added by the calendar, microseconds kept, instants subtracted across offsets.
#pragma once

#include <optional>
#include <string>

#include "core/interval.h"

namespace kivdb::expr {

// left op right when one side is an interval, or when both are timestamps (or a timestamp and
// a date) under "-"; nothing for operands of any other shape. Gives:
//   date|timestamp ± interval       a timestamp (a TIMESTAMPTZ text stays one, in UTC);
//   interval + date|timestamp       the same;
//   timestamp - timestamp           an interval of days and time;
//   interval ± interval, interval × number, number × interval, interval ÷ number   an interval.
// Errors ("interval out of range", "division by zero", "timestamp out of range") come back
// as error texts.
std::optional<std::string> datetime_arith(const std::string& left, char op,
                                          const std::string& right);

// interval ÷ divisor in PostgreSQL's double arithmetic (fractions of months spill into days and
// of days into time), as a value text; "interval out of range" as an error text.
std::string divided_interval(const IntervalParts& interval, double divisor);

// -x of an interval's value text.
std::string negated_interval(const std::string& interval);

// PostgreSQL's refusal of `left op right` when one side is a date, timestamp or interval, the
// other a number or one of those, and PostgreSQL has no such operator ("operator does not
// exist: integer + interval"); nothing when the operator exists or a side is of another kind.
std::optional<std::string> refused_datetime_operator(const std::string& left, char op,
                                                     const std::string& right);

}  // namespace kivdb::expr
