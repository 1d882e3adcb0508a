// The JSON of the REST door.
#include "rest/rest_json.h"

#include "core/json_text.h"

#include <cstdio>

#include "core/null_cell.h"

namespace qorkiv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)? : a JSON number without an exponent, read back as the same text.
bool is_plain_json_number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    if (i >= text.size() || !is_digit(text[i])) return false;
    // A leading zero must stand alone before the point: for "007" the scan stops at the second
    // zero, which is no '.', and the cell becomes a string. "0.5" passes.
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
    const std::size_t fraction = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // At least one digit must follow the point, so "1." is refused, as is "1.5e3", where the scan
    // stops at the 'e'.
    return i == text.size() && i > fraction;
}

// Quote, backslash, TAB, LF and CR by name; every other control below U+0020 as \u00xx.
void append_quoted(std::string& out, std::string_view text) {
    out += kivdb::json_quote(text, kivdb::JsonControlNames::Unicode);
}

}  // namespace

std::string json_cell(std::string_view cell) {
    // Asked first, because SQL NULL must become a bare null while the text 'NULL' goes on to be
    // quoted.
    if (kivdb::is_null_cell(cell)) return "null";
    // The cell's own characters are copied without going through a double, so "1.50" keeps its
    // zero and a long integer keeps all its digits.
    if (is_plain_json_number(cell)) return std::string(cell);
    std::string out;
    append_quoted(out, cell);
    return out;
}

std::string result_to_json(const kivdb::QueryResult& result) {
    std::string out = result.ok ? "{\"ok\":true,\"message\":" : "{\"ok\":false,\"message\":";
    append_quoted(out, result.message);
    out += ",\"rows_affected\":" + std::to_string(result.affected);
    // Both members appear together or not at all. A query that found nothing still lists its
    // columns, with "rows":[].
    if (result.has_rows && !result.columns.empty()) {
        out += ",\"columns\":[";
        for (std::size_t c = 0; c < result.columns.size(); ++c) {
            if (c > 0) out += ',';
            append_quoted(out, result.columns[c].name);
        }
        out += "],\"rows\":[";
        for (std::size_t r = 0; r < result.rows.size(); ++r) {
            if (r > 0) out += ',';
            out += '[';
            // Runs to the row's own size, not the number of columns, so it never reads past a
            // row's end.
            for (std::size_t c = 0; c < result.rows[r].size(); ++c) {
                if (c > 0) out += ',';
                out += json_cell(result.rows[r][c]);
            }
            out += ']';
        }
        out += ']';
    }
    out += '}';
    return out;
}

}  // namespace qorkiv
