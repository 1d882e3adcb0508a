// RESP request framing: arrays of bulk strings read by their lengths, across reads and several to
// a read (pipelining), and inline commands (a line without '*' is one piece).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorkiv {

// What one request may hold: its pieces and its bytes, every byte of it counted.
struct RespLimits {
    std::size_t max_args = 0;
    std::size_t max_bytes = 0;
    // Names the refusal: a client that has not logged in is told the bound is its state's.
    bool authenticated = true;
};

// Largest request of a logged-in client; beyond it the connection is closed.
inline constexpr std::size_t kMaxRespRequest = 16 * 1024 * 1024;
inline constexpr RespLimits kRespLimits{1024 * 1024, kMaxRespRequest, true};
// Before AUTH a request is small: a login and a few words.
inline constexpr RespLimits kRespUnauthenticatedLimits{1024, 1024 * 1024, false};

enum class RespStatus : std::uint8_t { Incomplete, Command, Error };

struct RespParse {
    RespStatus status = RespStatus::Incomplete;
    std::vector<std::string> args;  // Command: the pieces; none for an empty request
    std::size_t consumed = 0;       // Command: the bytes the request took
    std::string error;              // Error: the reply text after "-ERR "
};

// Reads one request at a time and resumes an incomplete one where it stopped, so a request that
// arrives in many reads costs time in proportion to its bytes.
class RespReader {
  public:
    // The request at the start of `buffer`. After Incomplete the next call must get the same
    // bytes again, with more after them; after Command the next request starts afresh.
    RespParse parse(std::string_view buffer, const RespLimits& limits);

  private:
    RespParse parse_array(std::string_view buffer, const RespLimits& limits);
    RespParse parse_inline(std::string_view buffer, const RespLimits& limits);
    RespParse finish();

    std::size_t pos_ = 0;    // bytes of the request already taken
    long long count_ = -1;   // the array's element count; -1 before its header is read
    std::vector<std::string> args_;
};

// The first request at the start of buffer, read whole under kRespLimits.
RespParse parse_resp_request(std::string_view buffer);

// Reply forms.
std::string resp_simple(std::string_view text);
// "-{text}\r\n" with CR and LF in text turned into blanks; text starts with the error's kind.
std::string resp_error(std::string_view text);
std::string resp_integer(long long value);
std::string resp_bulk(std::string_view bytes);
inline constexpr std::string_view kRespNullBulk = "$-1\r\n";

}  // namespace qorkiv
