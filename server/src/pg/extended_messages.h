// Frontend messages of the extended query protocol (Parse, Bind, Describe, Execute, Close) as
// structs, and the small backend replies that only this protocol sends. Pure codec: no engine,
// no socket.
//
// Decoders follow PostgreSQL's reading: names and texts end at a zero byte, integers are
// big-endian (counts unsigned), and a body that ends early, lacks a terminator, has a
// parameter length below -1 or bytes after its last field is malformed ("invalid message
// format" and its kind).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qorkiv {

struct ParseMessage {
    std::string statement;
    std::string query;
    std::vector<std::int32_t> parameter_types;  // OIDs, 0 = unspecified
};

struct BindMessage {
    std::string portal;
    std::string statement;
    std::vector<std::int16_t> parameter_formats;     // none: all text; one: for every parameter
    std::vector<std::optional<std::string>> values;  // raw bytes; nullopt is NULL
    std::vector<std::int16_t> result_formats;        // none: all text; one: for every column
};

// Describe and Close: 'S' a prepared statement, 'P' a portal.
struct TargetMessage {
    char kind = 'S';
    std::string name;
};

struct ExecuteMessage {
    std::string portal;
    std::int32_t max_rows = 0;  // 0 or less: no limit
};

kivdb::Result<ParseMessage> decode_parse(std::string_view body);
kivdb::Result<BindMessage> decode_bind(std::string_view body);
kivdb::Result<TargetMessage> decode_target(std::string_view body);
kivdb::Result<ExecuteMessage> decode_execute(std::string_view body);

inline constexpr std::string_view kSqlStateProtocolViolation = "08P01";

void append_parse_complete(std::string& out);
void append_bind_complete(std::string& out);
void append_close_complete(std::string& out);
void append_no_data(std::string& out);
void append_portal_suspended(std::string& out);
void append_parameter_description(std::string& out, std::span<const std::int32_t> types);

}  // namespace qorkiv
