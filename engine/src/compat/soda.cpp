// SODA.CREATE_COLLECTION, INSERT_ONE, FIND_ONE and DROP_COLLECTION: JSON documents kept in
// ordinary five-column tables. Each call becomes one statement run through the statement road,
// so documents are logged and undone like any row; the collection name goes in as a quoted
// name and keys and documents as literals, so no part of a call is read as SQL.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/statement_text.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "schema/relog_writers.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// A collection name: quotes stripped at both ends (single, then double), lower-cased.
std::string collection_name(std::string_view piece) {
    return to_lower_ascii(strip_enclosing(strip_enclosing(piece, '\''), '"'));
}

std::string hex_key(std::uint64_t number) {
    char buffer[17];
    std::snprintf(buffer, sizeof(buffer), "%016llx", static_cast<unsigned long long>(number));
    return buffer;
}

// The collection's first piece and the rest after the first comma, both trimmed; nothing when
// there is no comma.
std::optional<std::pair<std::string_view, std::string_view>> two_pieces(std::string_view inner) {
    const std::size_t comma = inner.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    return std::make_pair(trim(inner.substr(0, comma)), trim(inner.substr(comma + 1)));
}

// Keys go on from the largest one a collection already holds: the counter is not kept over a
// restart, and a key handed out twice would make FIND_ONE answer two documents.
void step_past_stored_keys(Engine& engine, std::string_view collection) {
    const std::optional<std::size_t> table = find_table_index(engine.store(), collection);
    if (!table) return;
    for (const RowSlot& row : static_cast<const RowList&>(engine.store().rows[*table])) {
        if (!row.live || row.width() == 0) continue;
        const CellView id = row.view(0);
        if (id.is_null || id.text.size() != 16) continue;
        std::uint64_t number = 0;
        bool hex = true;
        for (char c : id.text) {
            const int digit =
                c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
            if (digit < 0) {
                hex = false;
                break;
            }
            number = number * 16 + static_cast<std::uint64_t>(digit);
        }
        if (hex && number >= engine.temp_lobs.next_id && number != UINT64_MAX) {
            engine.temp_lobs.next_id = number + 1;
        }
    }
}

QueryResult create_collection(Engine& engine, std::string_view inner) {
    const std::string name = collection_name(inner);
    if (name.empty()) return QueryResult::error("SODA.CREATE_COLLECTION: collection name required");
    QueryResult created = run_nested_statement(
        engine, "CREATE TABLE " + quoted_identifier(name) +
                    " (id TEXT, created_on TEXT, last_modified TEXT, version TEXT, content TEXT)");
    if (!created.ok) return created;
    return QueryResult::command("SODA collection '" + name + "' created");
}

QueryResult insert_one(Engine& engine, std::string_view inner) {
    const auto pieces = two_pieces(inner);
    if (!pieces) return QueryResult::error("SODA.INSERT_ONE(collection, document)");
    const std::string collection = collection_name(pieces->first);
    const std::string_view document = strip_enclosing(pieces->second, '\'');
    step_past_stored_keys(engine, collection);
    const std::string key = hex_key(engine.temp_lobs.next_id++);
    QueryResult inserted = run_nested_statement(
        engine, "INSERT INTO " + quoted_identifier(collection) +
                    " (id, created_on, last_modified, version, content) VALUES (" +
                    quoted_literal(key) + ", 'now', 'now', '1', " + quoted_literal(document) + ")");
    if (!inserted.ok) return inserted;
    return QueryResult::single_text("SODA.INSERT_ONE", key);
}

QueryResult find_one(Engine& engine, std::string_view inner) {
    const auto pieces = two_pieces(inner);
    if (!pieces) return QueryResult::error("SODA.FIND_ONE(collection, key)");
    const std::string_view key = strip_enclosing(strip_enclosing(pieces->second, '\''), '"');
    return run_nested_statement(engine, "SELECT content FROM " +
                                            quoted_identifier(collection_name(pieces->first)) +
                                            " WHERE id = " + quoted_literal(key));
}

}  // namespace

QueryResult exec_soda(Engine& engine, std::string_view text) {
    CallArguments call = call_arguments(text, "SODA");
    if (call.refusal) return QueryResult::error(std::move(*call.refusal));
    const std::string_view inner = trim(call.text);
    const std::string upper = to_upper_ascii(text);
    if (contains(upper, "CREATE_COLLECTION")) return create_collection(engine, inner);
    if (contains(upper, "INSERT_ONE")) return insert_one(engine, inner);
    if (contains(upper, "FIND_ONE")) return find_one(engine, inner);
    return run_nested_statement(engine, "DROP TABLE " + quoted_identifier(collection_name(inner)));
}

}  // namespace kivdb
