// COPY between tables and text, for the doors: the forms whose data travels in the client
// protocol (FROM STDIN, TO STDOUT). The server-file forms are statements of the dispatch table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "dml/copy_statement.h"

namespace kivdb {

class Engine;

// A COPY statement whose data travels in the client protocol; nothing for any other text (also
// for a COPY that does not parse: it runs as an ordinary statement and answers its error).
std::optional<CopyStatement> client_copy_statement(std::string_view text);

// Whether COPY ... FROM STDIN can ask the client for data: its table and columns exist. Fails
// with the error the COPY would answer. The caller holds the engine lock.
Status check_copy_from_target(const Engine& engine, const CopyStatement& statement);

// COPY ... FROM STDIN with the data the client sent (bytes that are not UTF-8 read as U+FFFD),
// as one statement of its own: all rows are stored and logged, or none. Answers "COPY n" or the error naming the failing line.
// The caller holds the engine lock.
QueryResult copy_from_client(Engine& engine, const CopyStatement& statement, std::string_view data);

// What COPY ... TO STDOUT sends: the rows in the statement's format (header line included when
// asked for), their count, and the number of columns.
struct CopyOutData {
    std::string data;
    std::vector<std::size_t> line_ends;  // where each line (a row, or the header) ends in data
    std::uint64_t rows = 0;
    std::size_t columns = 0;
};

// Renders the table's live rows, or the query's rows, for COPY ... TO STDOUT. The caller holds
// the engine lock.
Result<CopyOutData> copy_to_client(Engine& engine, const CopyStatement& statement);

}  // namespace kivdb
