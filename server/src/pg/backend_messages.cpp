// Backend messages of PostgreSQL protocol 3: errors, command tags, the idle marker and results.
#include "pg/backend_messages.h"

#include <algorithm>

#include "core/date_style_output.h"
#include "core/error_fields.h"
#include "core/tag_warning.h"
#include "pg/binary_format.h"

namespace qorkiv {

namespace {

// Appends type byte, length and body.
void append_message(std::string& out, char type, std::string_view body) {
    out.push_back(type);
    // The length counts its own four bytes but not the type byte: a ReadyForQuery with one status
    // byte says 5.
    append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    out.append(body);
}

// Unlike a message's length, a cell's length word leaves itself out: "ab" is sent as 2 and two
// bytes.
void append_cell_bytes(std::string& body, std::string_view bytes) {
    append_int32(body, static_cast<std::int32_t>(bytes.size()));
    body.append(bytes);
}

bool is_binary_column(std::span<const std::int16_t> formats, std::size_t column) {
    // An empty `formats` therefore means that all columns are text, which is how append_result
    // asks for a text result.
    return column < formats.size() && formats[column] == kBinaryFormat;
}

// Rough bytes of a DataRow: its header, and a length word and a few bytes per cell.
std::size_t row_room_estimate(const kivdb::QueryResult& result) {
    constexpr std::size_t kBytesPerCell = 12;
    // The 7 is the type byte, the length word and the Int16 cell count. Three columns give 7 + 3 *
    // 12 = 43 bytes. The figure only sizes reservations, so a wrong guess costs a reallocation and
    // never changes the output.
    return 7 + result.columns.size() * kBytesPerCell;
}

std::string encode_result(const kivdb::QueryResult& result, bool binary) {
    std::string out;
    append_result(out, result, binary);
    return out;
}

// Writes a 32-bit big-endian word over four bytes already in `out`.
void put_int32(std::string& out, std::size_t at, std::int32_t value) {
    // The four bytes must already exist at `at`, since indexing does not grow the string.
    const auto v = static_cast<std::uint32_t>(value);
    out[at] = static_cast<char>(v >> 24);
    out[at + 1] = static_cast<char>((v >> 16) & 0xFF);
    out[at + 2] = static_cast<char>((v >> 8) & 0xFF);
    out[at + 3] = static_cast<char>(v & 0xFF);
}

// A view's label (V$KIVGATE) holds "$"; lower-case letters, punctuation and control bytes
// mark a message that is no tag.
bool is_tag_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ' ' || c == '$';
}

}  // namespace

std::string row_set_tag(const kivdb::QueryResult& result, std::size_t sent) {
    const std::string_view tag = kivdb::split_tag_warning(result.message).tag;
    // A tag that starts with SELECT is rebuilt so that its count is `sent`: "SELECT 5" with 2 rows
    // sent becomes "SELECT 2". "INSERT 0 1" is kept as it is, while an empty message, or one such
    // as "3 rows" that does not start with a capital, falls back to the SELECT form.
    const bool own_tag = !tag.empty() && !tag.starts_with("SELECT") && tag.front() >= 'A' &&
                         tag.front() <= 'Z' && std::all_of(tag.begin(), tag.end(), is_tag_byte);
    return own_tag ? std::string(tag) : "SELECT " + std::to_string(sent);
}

// Without rows the tag is passed on as split from the message, with no is_tag_byte check.
std::string command_complete_tag(const kivdb::QueryResult& result) {
    return result.has_rows ? row_set_tag(result, result.rows.size())
                           : std::string(kivdb::split_tag_warning(result.message).tag);
}

// The view may point into `result`, which must outlive it.
std::string_view sqlstate_of(const kivdb::QueryResult& result) {
    return result.sqlstate.empty() ? kSqlStateFailedStatement : std::string_view(result.sqlstate);
}

void append_row_description(std::string& out, const std::vector<kivdb::ResultColumn>& columns,
                            std::span<const std::int16_t> formats) {
    std::string body;
    body.reserve(256);
    append_int16(body, static_cast<std::int16_t>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const kivdb::ResultColumn& column = columns[i];
        const bool binary = is_binary_column(formats, i);
        body.append(column.name);
        body.push_back('\0');
        append_int32(body, column.table_oid);
        append_int16(body, column.column_number);
        append_int32(body, column.oid);
        // -1 marks a size that varies. Text columns get it whatever their type, so an int4 column
        // says 4 in binary and -1 in text.
        append_int16(body, binary ? binary_type_size(column.oid) : std::int16_t{-1});
        append_int32(body, column.type_modifier);
        append_int16(body, binary ? 1 : 0);
    }
    append_message(out, 'T', body);
}

void append_data_row(std::string& out, const kivdb::ResultRow& row,
                     const std::vector<kivdb::ResultColumn>& columns,
                     std::span<const std::int16_t> formats) {
    // Cells go straight into `out`; the message length is filled in once they are there.
    const std::size_t start = out.size();
    out.push_back('D');
    // Placeholder for the message length, which put_int32 overwrites at the end.
    append_int32(out, 0);
    append_int16(out, static_cast<std::int16_t>(row.size()));
    // Cells come in ISO style; the session's DateStyle is applied to the ones sent as text.
    const kivdb::DateStyle style = kivdb::session_date_style();
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string& cell = row[i];
        // NULL is the length -1 with no bytes after it, which keeps it apart from an empty string
        // of length 0. The test comes first so that the NULL marker is not converted or sent as
        // data.
        if (kivdb::is_null_cell(cell)) {
            append_int32(out, -1);
        } else if (is_binary_column(formats, i) && i < columns.size()) {
            // append_binary_cell writes the length word itself, so none is added here.
            append_binary_cell(out, cell, columns[i].oid);
        } else if (const std::optional<std::string> styled =
                       i < columns.size() ? kivdb::styled_cell(cell, columns[i].oid, style)
                                          : std::nullopt) {
            append_cell_bytes(out, *styled);
        } else {
            // Cells for which styled_cell gives no restyled text go out unchanged.
            append_cell_bytes(out, cell);
        }
    }
    // The count starts after the type byte and includes the length word. A row with the single
    // text cell "ab" takes 1 + 4 + 2 + 4 + 2 = 13 bytes, and its length says 12.
    put_int32(out, start + 1, static_cast<std::int32_t>(out.size() - start - 1));
}

void append_result(std::string& out, const kivdb::QueryResult& result, bool binary,
                   const std::function<bool(std::string&)>& flush) {
    // A failed result is an ErrorResponse alone: no warning, rows or CommandComplete follow.
    if (!result.ok) {
        append_error_response(out, sqlstate_of(result), result.message);
        return;
    }
    if (!result.has_rows) {
        append_result_warning(out, result);
        append_command_complete(out, command_complete_tag(result));
        return;
    }
    // The description and each row get this same vector, because the client decodes the cells by
    // the formats the description announced.
    const std::vector<std::int16_t> formats =
        binary ? binary_formats_for(result.columns) : std::vector<std::int16_t>{};
    append_row_description(out, result.columns, formats);
    const std::size_t room = row_room_estimate(result);
    // With a flush the buffer is emptied at about kStreamedBytes, so room for more rows would be
    // wasted. At 43 bytes a row that is 1048576 / 43 + 1 = 24386 rows; without a flush all rows
    // are counted.
    const std::size_t rows_first = flush ? kStreamedBytes / room + 1 : result.rows.size();
    out.reserve(out.size() + std::min(result.rows.size(), rows_first) * room);
    for (const auto& row : result.rows) {
        append_data_row(out, row, result.columns, formats);
        // The size is tested after a whole row is in, so a flush gets complete messages and may
        // get somewhat more than kStreamedBytes. When it returns false, no warning or
        // CommandComplete is appended. Rows below the threshold at the end stay in `out` for the
        // caller to send.
        if (flush && out.size() >= kStreamedBytes && !flush(out)) return;
    }
    append_result_warning(out, result);
    // Reached only once each row has been appended, so the full row count is right for the tag.
    append_command_complete(out, row_set_tag(result, result.rows.size()));
}

std::vector<std::int16_t> binary_formats_for(const std::vector<kivdb::ResultColumn>& columns) {
    std::vector<std::int16_t> formats;
    formats.reserve(columns.size());
    for (const auto& column : columns) {
        formats.push_back(binary_output_supported(column.oid) ? kBinaryFormat : kTextFormat);
    }
    return formats;
}

void append_int16(std::string& out, std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

void append_int32(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                           static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
    out.append(bytes, sizeof bytes);
}

void append_int64(std::string& out, std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

namespace {

// ErrorResponse ('E') or NoticeResponse ('N'): the same fields.
void append_report(std::string& out, char kind, std::string_view severity,
                   std::string_view sqlstate, std::string_view message, std::uint32_t position) {
    std::string body;
    // 24 is the exact overhead of a plain ERROR: 7 bytes each for the S, V and C fields, 2 around
    // the message and the closing zero. Longer severities and the optional fields make the string
    // grow.
    body.reserve(message.size() + 24);
    body += 'S';
    body += severity;
    body.push_back('\0');
    body += 'V';
    body += severity;
    body.push_back('\0');
    body.push_back('C');
    // The field holds a five-character code, so anything longer is cut.
    body.append(sqlstate.substr(0, 5));
    body.push_back('\0');
    // One message text may carry a detail and a hint as well; they go out as separate fields, and
    // empty ones are left out.
    const kivdb::ErrorFields fields = kivdb::error_fields(message);
    body.push_back('M');
    body.append(fields.message);
    body.push_back('\0');
    if (!fields.detail.empty()) {
        body.push_back('D');
        body.append(fields.detail);
        body.push_back('\0');
    }
    if (!fields.hint.empty()) {
        body.push_back('H');
        body.append(fields.hint);
        body.push_back('\0');
    }
    // Positions are 1-based, which leaves 0 free to mean none.
    if (position != 0) {
        body.push_back('P');
        body += std::to_string(position);
        body.push_back('\0');
    }
    // This extra zero byte ends the list of fields and is needed whichever optional fields were
    // written.
    body.push_back('\0');
    append_message(out, kind, body);
}

}  // namespace

void append_error_response(std::string& out, std::string_view sqlstate, std::string_view message,
                           std::uint32_t position) {
    append_report(out, 'E', "ERROR", sqlstate, message, position);
}

void append_fatal_response(std::string& out, std::string_view sqlstate, std::string_view message) {
    append_report(out, 'E', "FATAL", sqlstate, message, 0);
}

void append_result_warning(std::string& out, const kivdb::QueryResult& result) {
    const std::string_view warning = kivdb::split_tag_warning(result.message).warning;
    if (warning.empty()) return;
    // The warning's exact text picks the code: the no-transaction warning gets 25P01, any other
    // 01000.
    const std::string_view sqlstate =
        warning == kivdb::kNoTransactionWarning ? kSqlStateNoActiveTransaction : kSqlStateWarning;
    append_report(out, 'N', "WARNING", sqlstate, warning, 0);
}

void append_ready_for_query(std::string& out, char status) {
    // The view covers the by-value parameter, which lives long enough because append_message
    // copies the body.
    append_message(out, 'Z', std::string_view(&status, 1));
}

void append_command_complete(std::string& out, std::string_view tag) {
    std::string body(tag);
    // The terminator belongs to the body and counts in the length: "SELECT 1" gives 4 + 8 + 1 =
    // 13.
    body.push_back('\0');
    append_message(out, 'C', body);
}

void append_empty_query_response(std::string& out) { append_message(out, 'I', {}); }

std::string encode_result_text(const kivdb::QueryResult& result) {
    return encode_result(result, false);
}

std::string encode_result_binary(const kivdb::QueryResult& result) {
    return encode_result(result, true);
}

}  // namespace qorkiv
