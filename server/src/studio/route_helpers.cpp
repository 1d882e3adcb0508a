// Small pieces the console's route families share.
#include "studio/route_helpers.h"

#include <charconv>

#include "catalog_views/catalog_objects.h"
#include "core/null_cell.h"
#include "core/text_util.h"
#include "main/statement_entry.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

// Gives the console's routes a shared way to run a statement and turn its rows into JSON. In
// named_rows_json, column_position finds each field's column, row_cell reads the cell, with NULL
// and short rows as empty text, and the value is written as a string or through json_number_cell.
// The remaining functions stand alone: counts, small replies and text decoding. Nothing here keeps
// state between calls.
kivdb::QueryResult run_console_statement(StudioContext& context, std::string_view sql) {
    return handle_speed_command(*context.engine, context.speed.get(), sql);
}

std::string row_cell(const kivdb::ResultRow& row, std::size_t i) {
    return i < row.size() && !kivdb::is_null_cell(row[i]) ? row[i] : std::string();
}

std::optional<std::size_t> column_position(const kivdb::QueryResult& result,
                                           std::initializer_list<std::string_view> names) {
    // The order of names outranks the order of columns: for names {"a","b"} and columns b, a the
    // answer is 1, the position of "a".
    for (const std::string_view name : names) {
        for (std::size_t i = 0; i < result.columns.size(); ++i) {
            if (kivdb::iequals_ascii(result.columns[i].name, name)) return i;
        }
    }
    return std::nullopt;
}

std::string row_cell(const kivdb::ResultRow& row, std::optional<std::size_t> position) {
    return position ? row_cell(row, *position) : std::string();
}

std::string named_rows_json(const kivdb::QueryResult& result,
                            std::initializer_list<NamedField> fields) {
    // Positions are looked up once per result and kept in the order of fields, so the counter i
    // below must advance once for each field.
    std::vector<std::optional<std::size_t>> positions;
    for (const NamedField& field : fields)
        positions.push_back(column_position(result, field.columns));
    return json_items(result.rows, [&](const kivdb::ResultRow& row) {
        std::string out = "{";
        std::size_t i = 0;
        for (const NamedField& field : fields) {
            const std::optional<std::size_t> position = positions[i++];
            // The missing text applies only when the column is absent. A NULL cell in a present
            // column becomes empty text, which a Number field then writes as 0.
            const std::string cell =
                position ? row_cell(row, *position) : std::string(field.missing);
            // out starts as "{", so a size above 1 means a member has already been written.
            if (out.size() > 1) out += ',';
            out +=
                studio_json_quote(field.key) + ":" +
                (field.kind == JsonCell::Number ? json_number_cell(cell) : studio_json_quote(cell));
        }
        return out + "}";
    });
}

std::uint64_t console_table_count(const kivdb::Engine& engine) {
    return static_cast<std::uint64_t>(kivdb::catalog_table_count(engine));
}

std::uint64_t console_statement_total(const kivdb::Engine& engine) {
    return engine.store().statement_count + engine.activity->queries.selects();
}

std::size_t active_session_count(
    const std::vector<std::pair<std::uint64_t, kivdb::SessionInfo>>& sessions) {
    std::size_t active = 0;
    for (const auto& [id, info] : sessions) {
        if (kivdb::session_state(info) == "active") ++active;
    }
    return active;
}

std::string failed_read_reply(std::string_view message) {
    return json_reply(500, R"({"ok":false,"error":)" + studio_json_quote(message) + "}");
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        // Both digits must lie inside the text and both must be consumed: "%4" at the end and
        // "%2g" are copied as they stand. In "a%20b" the value is 32, i moves from 1 to 3, and the
        // loop's own step goes on to "b".
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
                text.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool parse_bool_literal(std::string_view text) {
    return text == "1" || text == "t" || text == "true";
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_number_cell(std::string_view cell) {
    if (cell.empty()) return "0";
    // The sign is set aside before the digits are checked: "-12" goes out bare, while "-" alone,
    // "1.5" and a run of 20 digits are quoted.
    const std::string_view digits = cell.starts_with('-') ? cell.substr(1) : cell;
    const bool integer = !digits.empty() && digits.size() <= 19 &&
                         digits.find_first_not_of("0123456789") == std::string_view::npos;
    return integer ? std::string(cell) : studio_json_quote(cell);
}

// A failure's text also goes under "message", unlike failed_read_reply, which uses "error";
// callers tell the two outcomes apart by "ok".
std::string ok_message_json(const kivdb::QueryResult& result) {
    return R"({"ok":)" + json_bool(result.ok) + R"(,"message":)" +
           studio_json_quote(result.message) + "}";
}

}  // namespace qorkiv
