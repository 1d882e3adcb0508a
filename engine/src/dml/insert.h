// INSERT: VALUES (with ON CONFLICT and RETURNING), INSERT ... SELECT and DEFAULT VALUES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
// engine, so that inserting its rows later evaluates nothing again. A literal's content stays a
// view of the statement text, `source`, which must outlive the items; only a string literal
// with doubled quotes is copied, undoubled. Tuples are kept as runs of one item list, so a bulk
// statement of thousands of rows makes no allocation per row.
class LiteralItems {
  public:
    // Small, since a bulk statement has thousands: a statement's text is far below 4 GiB.
    struct Item {
        ItemValue::Kind kind = ItemValue::Kind::Null;
        bool quoted = false;
        bool copied = false;  // the content is in the copies, not in the source
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };

    // The caller keeps `source` under 4 GiB.
    explicit LiteralItems(std::string_view source) : source_(source) {}

    // Reads one more item of the open tuple, a view of the source (trimmed here), as
    // literal_item_value does; false, adding nothing, for an item that is no literal.
    bool add(std::string_view item);
    // Closes the open tuple.
    void end_tuple() { tuple_ends_.push_back(static_cast<std::uint32_t>(items_.size())); }

    std::size_t tuple_count() const { return tuple_ends_.size(); }
    std::span<const Item> tuple(std::size_t t) const;
    std::string_view content(const Item& item) const;

  private:
    std::string_view source_;
    std::string copies_;  // the undoubled contents, one after another
    std::vector<Item> items_;
    std::vector<std::uint32_t> tuple_ends_;  // one past each tuple's last item
};
// Nothing when the statement is not a VALUES list or an item is not a literal. `text` is the
// text the statement was parsed from.
std::optional<LiteralItems> read_literal_items(const InsertStatement& statement,
                                               std::string_view text);
// The position of the table a literal fast path may insert into by its written name: a live
// table, neither a ledger table (which keeps audit entries) nor an immutable one (which chains
// the text only the ordinary path sees); nothing otherwise.
std::optional<std::size_t> literal_rows_target(const Engine& engine, std::string_view table);
// insert_literal_row taking the items `read_literal_items` read for `statement`, whose own tuples
// are then not read: the same rows, answer and undo.
QueryResult insert_literal_rows(Engine& engine, const InsertStatement& statement,
                                const LiteralItems& items);

}  // namespace kivdb
