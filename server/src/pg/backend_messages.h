// Backend messages of PostgreSQL protocol 3: errors, command tags, the idle marker and results.
// Encoders only append bytes to a caller's buffer; they never touch a socket.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace qorkiv {

// ReadyForQuery status bytes.
inline constexpr char kIdle = 'I';
inline constexpr char kInTransaction = 'T';
inline constexpr char kInFailedTransaction = 'E';

inline constexpr std::string_view kSqlStateFailedStatement = "42000";
inline constexpr std::string_view kSqlStateAuthFailed = "28P01";
inline constexpr std::string_view kSqlStateInvalidAuthorization = "28000";
inline constexpr std::string_view kSqlStateWarning = "01000";
inline constexpr std::string_view kSqlStateNoActiveTransaction = "25P01";

// The SQLSTATE a failed result is sent with: its own, else the general failed-statement code.
std::string_view sqlstate_of(const kivdb::QueryResult& result);
// The CommandComplete tag of a row set of which `sent` rows went out: the statement's own tag
// when it has one (FETCH 5, SHOW 3, SHOW VELTRA_POINTS, V$KIVGATE, INSERT 0 1 of a RETURNING), else
// "SELECT {}". A warning after the tag (the row cap's) is not part of it.
std::string row_set_tag(const kivdb::QueryResult& result, std::size_t sent);
// The tag a successful result ends with when sent whole: the row set's tag, else its own.
std::string command_complete_tag(const kivdb::QueryResult& result);

void append_int16(std::string& out, std::int16_t value);
void append_int32(std::string& out, std::int32_t value);
void append_int64(std::string& out, std::int64_t value);

// ErrorResponse with severity ERROR, the SQLSTATE (5 bytes), the message and, when `position`
// is not 0, the position field 'P' (a 1-based character offset into the statement).
void append_error_response(std::string& out, std::string_view sqlstate, std::string_view message,
                           std::uint32_t position = 0);
// The same with severity FATAL: the server closes the connection after it.
void append_fatal_response(std::string& out, std::string_view sqlstate, std::string_view message);
// NoticeResponse with severity WARNING (SQLSTATE 01000) for the warning a result's tag carries
// (the row cap's); nothing when it carries none. Sent before the result's CommandComplete.
void append_result_warning(std::string& out, const kivdb::QueryResult& result);
// The 6 bytes 'Z', 0, 0, 0, 5, status.
void append_ready_for_query(std::string& out, char status = kIdle);
void append_command_complete(std::string& out, std::string_view tag);
void append_empty_query_response(std::string& out);

// Transfer format codes of result columns and parameters.
inline constexpr std::int16_t kTextFormat = 0;
inline constexpr std::int16_t kBinaryFormat = 1;

// RowDescription and one DataRow with a format code per column (a column past the end of
// formats is text).
void append_row_description(std::string& out, const std::vector<kivdb::ResultColumn>& columns,
                            std::span<const std::int16_t> formats);
void append_data_row(std::string& out, const kivdb::ResultRow& row,
                     const std::vector<kivdb::ResultColumn>& columns,
                     std::span<const std::int16_t> formats);
// Binary for every column whose type has a binary form, text for the others.
std::vector<std::int16_t> binary_formats_for(const std::vector<kivdb::ResultColumn>& columns);

// How much of a row set a streamed result holds before it is handed on.
inline constexpr std::size_t kStreamedBytes = std::size_t{1} << 20;

// Appends the messages of one result, in binary format as far as binary_formats_for allows when
// `binary`, else in text. When `flush` is given, it is called with `out` whenever the DataRows in
// it reach kStreamedBytes (it sends and empties `out`); a false from it stops the rows there.
void append_result(std::string& out, const kivdb::QueryResult& result, bool binary,
                   const std::function<bool(std::string&)>& flush = {});

// The messages of one result in text format: ErrorResponse 42000, or RowDescription, DataRows and
// "SELECT n", or CommandComplete with the result's tag. No ReadyForQuery.
std::string encode_result_text(const kivdb::QueryResult& result);
// The same in binary format (cells converted by their column's type OID), as far as
// binary_formats_for allows.
std::string encode_result_binary(const kivdb::QueryResult& result);

}  // namespace qorkiv
