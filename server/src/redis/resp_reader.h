// RESP request framing: arrays of bulk strings read by their lengths, across reads and several to
// a read (pipelining), and inline commands (a line without '*' is one piece).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qorkiv {

// Largest request, every byte of it counted; beyond it the connection is closed.
inline constexpr std::size_t kMaxRespRequest = 16 * 1024 * 1024;

enum class RespStatus : std::uint8_t { Incomplete, Command, Error };

struct RespParse {
    RespStatus status = RespStatus::Incomplete;
    std::vector<std::string> args;  // Command: the pieces; none for an empty request
    std::size_t consumed = 0;       // Command: the bytes the request took
    // Incomplete: the buffer size below which parsing again cannot finish the request.
    std::size_t needed = 0;
    std::string error;  // Error: the reply text after "-ERR "
};

// The first request at the start of buffer.
RespParse parse_resp_request(std::string_view buffer);

// Reply forms.
std::string resp_simple(std::string_view text);
// "-{text}\r\n" with CR and LF in text turned into blanks; text starts with the error's kind.
std::string resp_error(std::string_view text);
std::string resp_integer(long long value);
std::string resp_bulk(std::string_view bytes);
inline constexpr std::string_view kRespNullBulk = "$-1\r\n";

}  // namespace qorkiv
