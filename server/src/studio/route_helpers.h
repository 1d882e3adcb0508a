// Small pieces the console's route families share: one statement through the statement entry,
// a result cell read by position, and the console's reading and writing of booleans.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/table_store.h"
#include "studio/studio_context.h"

namespace qorkiv {

// One statement under the engine lock (taken and released by the statement entry); a lock
// that cannot be taken gives a failed result with the lock's message.
kivdb::QueryResult run_console_statement(StudioContext& context, std::string_view sql);

// Cell i of a row as text; empty when the row is shorter or the cell is SQL NULL.
std::string row_cell(const kivdb::ResultRow& row, std::size_t i);

// The tables of the store a client can name: dropped tables keep their positions in it, and
// every count the console shows leaves them out.
std::uint64_t live_table_count(const kivdb::TableStore& store);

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
