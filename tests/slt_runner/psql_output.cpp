// Parsing psql's CSV output, error text and the persistent session's status lines.
#include "slt_runner/psql_output.h"

namespace kivdb::test {
namespace {

// A mark no result cell starts a line with; it opens every status line the session echoes.
constexpr std::string_view kMark = "@@slt-status@@";
// The newline is part of the match, so a half-received status line is not taken for a whole one.
// These texts must agree with what session_status_commands() echoes.
constexpr std::string_view kOkLine = "@@slt-status@@OK\n";
// Ends in a space, not a newline, because the message follows on the same line.
constexpr std::string_view kErrorPrefix = "@@slt-status@@ERR ";
constexpr std::string_view kEndLine = "@@slt-status@@END\n";

std::string_view trim(std::string_view s) {
    const std::size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// Position of `line` when it starts a line of `text`, or npos.
std::size_t find_line(std::string_view text, std::string_view line) {
    std::size_t pos = 0;
    while ((pos = text.find(line, pos)) != std::string_view::npos) {
        if (pos == 0 || text[pos - 1] == '\n') return pos;
        // The match was inside a line, for example in a cell's text, so the search goes on one
        // byte further.
        ++pos;
    }
    return std::string_view::npos;
}

}  // namespace

// Splits CSV in one pass, where commas and newlines inside quotes belong to the cell. The line
// a,"b,""c""" gives the cells a and b,"c".
Rows parse_csv_rows(std::string_view text) {
    Rows rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    bool row_open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        row_open = true;
        if (quoted) {
            // The doubled quote must be tested before the closing one, or it would end the cell
            // early.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\n') {
            if (!cell.empty() && cell.back() == '\r') cell.pop_back();
            // A blank line is not skipped: it becomes a row with one empty cell.
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
            row_open = false;
        } else {
            cell.push_back(c);
        }
    }
    // Keeps a last row that has no newline; after a final newline row_open is false, so no extra
    // row appears.
    if (row_open) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Trailing semicolons and blanks do not count: "SELECT 1;" is false, "SELECT 1; SELECT 2" is true.
// Quotes are not parsed, so the semicolon in 'a;b' counts too.
bool has_inner_semicolon(std::string_view sql) {
    const std::size_t last = sql.find_last_not_of(" \t\r\n;");
    if (last == std::string_view::npos) return false;
    return sql.substr(0, last).find(';') != std::string_view::npos;
}

// Returns the rest of the line after the first "ERROR:", or failing that "FATAL:", which leaves
// out the hint and position lines. Text with neither comes back whole, trimmed.
std::string psql_error_text(std::string_view stderr_text) {
    for (const std::string_view tag : {"ERROR:", "FATAL:"}) {
        const std::size_t at = stderr_text.find(tag);
        if (at == std::string_view::npos) continue;
        std::string_view rest = stderr_text.substr(at + tag.size());
        return std::string(trim(rest.substr(0, rest.find('\n'))));
    }
    return std::string(trim(stderr_text));
}

// Replaces whatever semicolons and blanks end the record with a single terminator, so psql runs it
// once.
std::string session_statement(std::string_view sql) {
    const std::size_t last = sql.find_last_not_of(" \t\r\n;");
    std::string out(sql.substr(0, last == std::string_view::npos ? 0 : last + 1));
    const std::size_t line_start = out.rfind('\n');
    // A terminator put after "SELECT 1 -- one" would be part of the comment and psql would wait
    // for more, so it goes on its own line. A "--" inside a literal only causes a harmless
    // newline.
    const bool comment_may_end_it =
        out.find("--", line_start == std::string::npos ? 0 : line_start) != std::string::npos;
    out += comment_may_end_it ? "\n;\n" : ";\n";
    return out;
}

// psql sets ERROR after each query, so these must directly follow the statement. The separate end
// line is needed because an error message may span lines.
std::string_view session_status_commands() {
    return "\\if :ERROR\n"
           "\\echo @@slt-status@@ERR :LAST_ERROR_MESSAGE\n"
           "\\else\n"
           "\\echo @@slt-status@@OK\n"
           "\\endif\n"
           "\\echo @@slt-status@@END\n";
}

// Returns nothing and leaves `consumed` alone until the end line is in the buffer, so the caller
// can read more and try again.
std::optional<SessionReply> take_session_reply(std::string_view buffer, std::size_t& consumed) {
    const std::size_t end = find_line(buffer, kEndLine);
    if (end == std::string_view::npos) return std::nullopt;
    consumed = end + kEndLine.size();
    const std::string_view reply = buffer.substr(0, end);
    // Whatever comes before the first mark is the record's row output.
    const std::size_t status = find_line(reply, kMark);
    SessionReply out;
    out.output =
        std::string(reply.substr(0, status == std::string_view::npos ? reply.size() : status));
    if (status != std::string_view::npos && reply.substr(status).starts_with(kErrorPrefix)) {
        out.ok = false;
        // Takes everything up to the end line, so a message of several lines is kept whole.
        out.error = std::string(trim(reply.substr(status + kErrorPrefix.size())));
    } else if (status == std::string_view::npos || !reply.substr(status).starts_with(kOkLine)) {
        // Without a recognised status the record counts as failed, even if rows were printed.
        out.ok = false;
        out.error = "psql printed no status for the record";
    }
    return out;
}

}  // namespace kivdb::test
