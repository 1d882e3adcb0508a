// The parsed form of a COPY statement: what is copied (a table with an optional column list, or a
// query), in which direction, from or to where (the client or a file on the server), and in which
// data format. Parsing needs no engine and never touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

enum class CopyDirection : std::uint8_t { From, To };
// Client: STDIN or STDOUT, the data travels in the client protocol. File: a path on the server.
enum class CopyEndpoint : std::uint8_t { Client, File };
enum class CopyFormat : std::uint8_t { Text, Csv };

struct CopyOptions {
    CopyFormat format = CopyFormat::Text;
    char delimiter = '\t';
    std::string null_text = "\\N";
    bool header = false;
    char quote = '"';
    char escape = '"';
};

struct CopyStatement {
    std::string table;                 // as written, double quotes removed; empty for a query
    std::string query;                 // the text inside COPY ( ... ) TO
    std::vector<std::string> columns;  // the column list as written; empty: every column
    CopyDirection direction = CopyDirection::From;
    CopyEndpoint endpoint = CopyEndpoint::Client;
    std::string path;  // the file for CopyEndpoint::File
    CopyOptions options;
};

// Reads COPY table [(columns)] FROM {STDIN | 'path'} [[WITH] (options) | old-style options] and
// COPY {table [(columns)] | (query)} TO {STDOUT | 'path'} [...]. Options: FORMAT text|csv,
// DELIMITER, NULL, HEADER, QUOTE, ESCAPE, FREEZE and ENCODING 'UTF8' (both accepted and without
// effect). BINARY, PROGRAM and any other option are refused with a message.
Result<CopyStatement> parse_copy_statement(std::string_view text);

}  // namespace kivdb
