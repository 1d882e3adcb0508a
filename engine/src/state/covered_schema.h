// The schema statements that ran while an enclosing statement's log record stood for them (a
// routine's CREATE INDEX or ALTER TABLE inside a CALL), in the order they ran, so that the
// enclosing record, when it gives way to the statement's effects, names them first
// (statement/statement_effects.h). Each text is kept with the nesting depth of the statement
// that ran it: a statement that fails takes back the texts of the statements inside it, one
// that succeeds hands them to the statement around it, and the end of the outermost statement
// clears them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// A schema statement ran at nesting depth `depth` under an enclosing record.
void note_covered_schema(std::size_t depth, std::string_view text);

// The statement at nesting depth `depth` ended (`ok` when it succeeded).
void settle_covered_schema(std::size_t depth, bool ok);

// The texts noted for the statements inside the running statement at depth `depth` (which
// stand at that depth once those statements ended), in order.
std::vector<std::string> covered_schema_inside(std::size_t depth);
// The same texts, which leave the list: a transaction ended inside the statement logged them
// (or undid what they did).
std::vector<std::string> take_covered_schema_inside(std::size_t depth);

// Whether the statement's whole effect is on rows (INSERT, UPDATE, DELETE, MERGE, a WITH
// around one, CALL), as its leading word says in any case: its log record can be its rows.
bool is_row_write_text(std::string_view text);

}  // namespace kivdb
