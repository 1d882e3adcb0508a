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

// INSERT INTO table VALUES (item, ...)[, (item, ...)]...: keywords in any case, the table a bare
// ASCII name, blanks only between tokens, and every item a literal (a number, a 'string', NULL,
// TRUE, FALSE or DEFAULT) as literal_item_value reads it; nothing after the last ')'. The
// statement's tuples view `text`.
struct LiteralRows {
    InsertStatement statement;
    LiteralItems items;
};
std::optional<LiteralRows> match_literal_rows(std::string_view text);

// The answer for a text in normal form of that shape, outside a transaction, into a table
// literal_rows_target takes: the rows, tag, errors, log record and undo the ordinary road
// gives. Nothing, with nothing touched, for any other text.
std::optional<QueryResult> try_literal_rows(Engine& engine, std::string_view text);

}  // namespace kivdb
