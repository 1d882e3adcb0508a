// What of a dump may run: an import runs plain data and definitions, never whatever else a dump
// (or a hand-edited one) carries, such as INSERT … SELECT, a function call or a second
// statement hidden after a row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "migration/migration.h"

namespace kivdb {

// Why the action may not run, or nothing when it may. Checked kinds:
// - "insert": INSERT INTO name [(column, …)] VALUES (…)[, (…)]… whose items are literals: a
//   number, a 'text' (also E'text'), NULL, DEFAULT, TRUE, FALSE, each optionally cast to a type
//   name with ::; one statement, nothing after the last tuple but semicolons.
// - "create_view": CREATE [OR REPLACE] VIEW name [(columns)] AS followed by a query (SELECT,
//   WITH, VALUES, TABLE or a parenthesised one), one statement.
// - "set_val": SELECT SETVAL('name', integer) with a plain name.
// The other kinds are made whole by the translators from names and literals they quote.
std::optional<std::string> dump_statement_refusal(const MigrationAction& action);

// The parts of the literal grammar above, for the unit tests.
bool is_dump_literal(std::string_view item);

}  // namespace kivdb
