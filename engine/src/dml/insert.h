// INSERT: VALUES (with ON CONFLICT and RETURNING), INSERT ... SELECT and DEFAULT VALUES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "core/value.h"
#include "dml/insert_statement.h"
#include "dml/value_input.h"

namespace kivdb {

class Engine;
struct WriteContext;

// One value per column of the target table; nothing where the statement gave none (or DEFAULT).
using GivenRow = std::vector<std::optional<Value>>;

// Fills what a statement left out of a row: SERIAL counters (also for an explicit NULL), then
// column defaults. The counters move through the context's journal.
Result<std::vector<Value>> complete_row(WriteContext& ctx, GivenRow given);

// Stores a completed row as INSERT does: BEFORE INSERT triggers (which may change it), the
// table's checks, partition routing, then AFTER INSERT triggers. For writers other than INSERT
// (COPY) whose logged form replays as INSERT, so that replay gives what the live write gave.
Status place_new_row(WriteContext& ctx, std::vector<Value> row);

// Answers "INSERT 0 n" (rows inserted plus rows updated by ON CONFLICT DO UPDATE), a RETURNING
// row set with that tag, or an error. Every row passes the table's constraints; a failure at any
// row leaves the table, its key structures and its SERIAL counters as they were.
QueryResult exec_insert(Engine& engine, std::string_view text);

// The literal-row fast path, in two steps so that the caller can log the statement between
// them. First the statement for one row of bare literals (numbers, NULL, TRUE, FALSE) into a
// table, or nothing (declined, nothing touched) for any other value, an unknown table or too
// many values, leaving the statement to the ordinary path. Its items view `values`' texts.
std::optional<InsertStatement> literal_row_statement(const Engine& engine, std::string_view table,
                                                     const std::vector<std::string_view>& values);
// Then the row, with the same conversion, SERIAL numbering, defaults and constraints as
// exec_insert ("INSERT 0 1" or the violation).
QueryResult insert_literal_row(Engine& engine, const InsertStatement& statement);

// The items of a VALUES statement read ahead as literals (literal_item_value), which needs no
// engine, so that inserting its rows later evaluates nothing again.
struct LiteralItems {
    // Small, since a bulk statement has thousands: a statement's text is far below 4 GiB.
    struct Item {
        ItemValue::Kind kind = ItemValue::Kind::Null;
        bool quoted = false;
        std::uint32_t at = 0;  // the Text item's content in `texts`
        std::uint32_t size = 0;
    };
    std::string texts;        // every Text item's content, one after another
    std::vector<Item> items;  // every tuple's items, tuple after tuple

    // Reads one more item (trimmed) as literal_item_value does; false, adding nothing, for an
    // item that is no literal. The caller keeps `texts` under 4 GiB.
    bool add(std::string_view item);
};
// Nothing when the statement is not a VALUES list or an item is not a literal.
std::optional<LiteralItems> read_literal_items(const InsertStatement& statement);
// The position of the table a literal fast path may insert into by its written name: a live
// table, neither a ledger table (which keeps audit entries) nor an immutable one (which chains
// the text only the ordinary path sees); nothing otherwise.
std::optional<std::size_t> literal_rows_target(const Engine& engine, std::string_view table);
// insert_literal_row taking the items `read_literal_items` read from `statement`: the same rows,
// answer and undo.
QueryResult insert_literal_rows(Engine& engine, const InsertStatement& statement,
                                const LiteralItems& items);

}  // namespace kivdb
