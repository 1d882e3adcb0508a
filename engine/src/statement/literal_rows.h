// The literal-rows fast path: a multi-row INSERT whose items are all literals, read in one walk
// straight into the items the insert stores, past normalisation, the dispatch table and the
// INSERT parser.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "dml/insert.h"

namespace kivdb {

class Engine;

// INSERT INTO table VALUES (item, ...)[, (item, ...)]... in normal form (in_normal_form):
// keywords in any case, the table a bare ASCII name, blanks only between tokens, and every item
// a literal (a number, a 'string', NULL, TRUE, FALSE or DEFAULT) as literal_item_value reads it;
// nothing after the last ')'. Needs no engine; nothing for any other text. The tuples are
// those of `items`, which view `text`; the statement's own are left empty. Such a text nests
// nothing inside a tuple's parentheses and carries at most a number's two signs in a row, so
// the nesting check has nothing to refuse in it.
struct LiteralRows {
    InsertStatement statement;
    LiteralItems items;
};
std::optional<LiteralRows> read_literal_rows(std::string_view text);

// The answer for the text `rows` were read from, outside a transaction, into a table
// literal_rows_target takes: the rows, tag, errors, log record and undo the ordinary road
// gives. Nothing, with nothing touched, otherwise.
std::optional<QueryResult> try_literal_rows(Engine& engine, std::string_view text,
                                            const LiteralRows& rows);

}  // namespace kivdb
