// Reading what psql prints: CSV rows, error messages, and the status lines the runner's
// persistent psql session echoes after each record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "slt_runner/results.h"

namespace kivdb::test {

// psql --csv output (no header): rows of cells; quoted cells may hold separators and newlines.
Rows parse_csv_rows(std::string_view text);

// Whether the SQL holds a semicolon before its end: psql would split it into several
// statements, so the record goes to the server whole through its own `psql -c`.
bool has_inner_semicolon(std::string_view sql);

// The server's message from psql's standard error: the text after "ERROR:" or "FATAL:" on the
// first such line, else the whole text trimmed.
std::string psql_error_text(std::string_view stderr_text);

// The record's SQL as the session's input: trailing semicolons and blanks dropped, then one
// terminating semicolon, on a line of its own when the last line may end in a "--" comment.
std::string session_statement(std::string_view sql);

// The psql meta-commands sent after each record; they echo the record's status and an end mark.
std::string_view session_status_commands();

struct SessionReply {
    std::string output;  // the record's CSV output
    bool ok = true;
    std::string error;
};

// Cuts one record's reply from the session's output once its end mark has arrived; `consumed`
// is set to the bytes used. Returns nothing while the reply is incomplete.
std::optional<SessionReply> take_session_reply(std::string_view buffer, std::size_t& consumed);

}  // namespace kivdb::test
