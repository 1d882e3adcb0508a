// Whether an expression's answer follows a session setting as well as its operands: what makes
// it not immutable in PostgreSQL's sense (a generated column may hold none of it).
#pragma once

#include <string_view>

#include "core/table_store.h"

namespace kivdb {

// Whether some part of `text`, compiled over `table`, answers by a session setting (DateStyle,
// IntervalStyle, TimeZone, the locale): a cast between a text and a date, time or interval,
// into or out of a time stamp with time zone, such a stamp moved by an interval, to_char, to_date
// and to_timestamp of a text. A literal cast is read once and reads none.
bool expression_reads_settings(std::string_view text, const TableDef& table);

}  // namespace kivdb
