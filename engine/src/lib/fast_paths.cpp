// The single-row fast paths. Every shape declines for now: they answer from the point index of
// a table, which is not built yet, and a declined shape leaves no trace.
//
// The shapes, tested on the raw text with leading ASCII white space and trailing ASCII white
// space and ';' removed (F), only when F is at least 18 bytes and holds no CR, LF, "::" or
// "$$" (keywords ASCII case-insensitive, ws = blank, TAB or FF):
// - INSERT ws+ INTO ws+ table [ws*] VALUES ws* ( v1, ..., vn ) with no column list, no quote
//   in the values, at most 32 values, nothing but white space after ")", and a table that is
//   no foreign key's child: insert_literal_row.
// - SELECT ws+ column ws+ FROM ws+ table ws* WHERE ws+ ... = value, column without "*", "("
//   or ",", value of digits and "-": point_select.
// - UPDATE ws+ table ws* SET ws+ c=c(+|-)[-]digits ws* WHERE ws+ ... = value: point_update.
// A shape may only take a statement whose WHERE column is the key of the table's point index
// (otherwise it would read or change a row the statement did not name), and none is taken
// while a transaction is open (a fast path leaves no pending text or undo record).
#include "lib/fast_paths.h"

namespace kivdb {

std::optional<QueryResult> try_fast_path(Engine& /*engine*/, std::string_view /*raw*/) {
    return std::nullopt;
}

}  // namespace kivdb
