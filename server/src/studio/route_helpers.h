// Small pieces the console's route families share: one statement through the statement entry,
// a result cell read by position or by its column's name, and the console's reading and writing
// of booleans.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/query_result.h"
#include "core/session_state.h"
#include "state/engine.h"
#include "studio/studio_context.h"

namespace qorkiv {

// One statement through the statement entry (speed mode's stage, then the engine lock, taken
// and released there); a lock that cannot be taken gives a failed result with the lock's
// message.
kivdb::QueryResult run_console_statement(StudioContext& context, std::string_view sql);

// Cell i of a row as text; empty when the row is shorter or the cell is SQL NULL.
std::string row_cell(const kivdb::ResultRow& row, std::size_t i);

// The engine's views are read by column name, not position: a view that orders or adds
// columns differently never moves a value under another key.

// The position of the first of `names` that is a column of `result` (ASCII case-insensitive).
std::optional<std::size_t> column_position(const kivdb::QueryResult& result,
                                           std::initializer_list<std::string_view> names);

// The cell at a position column_position found: empty when the column is missing, the row
// shorter or the cell SQL NULL.
std::string row_cell(const kivdb::ResultRow& row, std::optional<std::size_t> position);

enum class JsonCell : std::uint8_t { Text, Number };

// One member of the object a route makes of a row: its key, the column it is read from (the
// first of the names the result has), how it is written (a JSON string, or json_number_cell),
// and the text it holds when the result has none of the columns.
struct NamedField {
    std::string_view key;
    std::initializer_list<std::string_view> columns;
    JsonCell kind = JsonCell::Text;
    std::string_view missing = "";
};

// One JSON object per row, members in the order of `fields`, joined by commas: the inside of a
// JSON array. A failed result has no rows.
std::string named_rows_json(const kivdb::QueryResult& result,
                            std::initializer_list<NamedField> fields);

// The tables the console counts on every screen: those pg_tables lists (dropped tables, which
// keep their positions in the store, and the storage of materialized views left out).
std::uint64_t console_table_count(const kivdb::Engine& engine);

// Every statement clients ran to success, one each whatever rows it touched: the reads, which
// readers on views count beside the engine, and the current database's other statements.
std::uint64_t console_statement_total(const kivdb::Engine& engine);

// How many of the sessions run a statement now (pg_stat_activity's "active"): idle sessions,
// in a transaction or not, are not counted.
std::size_t active_session_count(
    const std::vector<std::pair<std::uint64_t, kivdb::SessionInfo>>& sessions);

// The 500 reply of a route whose read failed: {"ok":false,"error":"<message>"}, so the screen
// says why instead of showing an empty list.
std::string failed_read_reply(std::string_view message);

// A target piece with each %XX read as the byte it spells ("night%20run" -> "night run"); a
// "%" without two hex digits after it stays as it is.
std::string percent_decoded(std::string_view text);

// True exactly for "1", "t" and "true" (case-sensitive).
bool parse_bool_literal(std::string_view text);

std::string json_bool(bool value);

// A cell the console writes as a number: 0 when empty, bare when it is an integer, otherwise a
// JSON string (so an unexpected text never breaks the reply).
std::string json_number_cell(std::string_view cell);

// The rows, each written as JSON by `item`, joined by commas: the inside of a JSON array.
template <typename Item>
std::string json_items(const std::vector<kivdb::ResultRow>& rows, Item&& item) {
    std::string items;
    for (const kivdb::ResultRow& row : rows) {
        if (!items.empty()) items += ',';
        items += item(row);
    }
    return items;
}

// {"ok":<result ok>,"message":"<result message>"}: the reply of routes that pass one statement's
// outcome through.
std::string ok_message_json(const kivdb::QueryResult& result);

}  // namespace qorkiv
