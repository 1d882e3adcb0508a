// Declarations are bound when they are made: the date and time literals of a CHECK, DEFAULT,
// generation expression, index predicate or view query are read once, in the declaring
// session's DateStyle and time zone, and kept in a form that every setting reads the same, as
// PostgreSQL keeps '2026-03-20'::date and '2026-03-04 01:00:00+00'::timestamptz. So another
// session, the checkpoint's copy of the schema, the dump and replay all read what was meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/table_store.h"
#include "core/value.h"

namespace kivdb::expr {

// `value` read as `type` (DATE, TIMESTAMP or TIMESTAMPTZ) in the bound session's DateStyle and
// zone, written as ISO ("2026-03-20", "2026-03-04 10:00:00", a TIMESTAMPTZ at UTC with "+00"),
// which reads as the same value under every DateStyle and zone. Nothing for another type, a
// text that does not read, or one whose reading has no such form: it is kept as written.
std::optional<std::string> settled_datetime_text(ValueType type, std::string_view value);

// `text` (an expression or a query over the columns of `scope`) with each date and time literal
// settled: a typed one ('…'::date, DATE '…', CAST('…' AS timestamptz)) keeps its spelling of the
// type; a quoted literal of no type that is compared (=, <, BETWEEN, IN, IS DISTINCT FROM) with
// an operand of such a type becomes that type's cast ('2026-03-20'::date). Everything else is
// left as written, as is a literal that does not read (the declaration's own checks refuse it).
std::string bind_datetime_literals(std::string_view text, const TableDef& scope);

}  // namespace kivdb::expr
