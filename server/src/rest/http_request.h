// The HTTP request of the REST door: its line, the headers it reads and the routes it answers.
// Pure functions; the session feeds them the lines it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorkiv {

inline constexpr std::size_t kMaxHttpLine = 8192;  // a line with its line end
inline constexpr std::size_t kMaxHttpHeaders = 100;
inline constexpr std::uint64_t kMaxHttpBody = 16 * 1024 * 1024;

struct HttpRequest {
    std::string method;  // compared byte for byte: "GET", "POST", "OPTIONS"
    std::string path;    // query string included, nothing decoded
    std::string api_key;
    std::uint64_t content_length = 0;
    std::string body;
};

// Method and path from the request line; nullopt when it has fewer than two words.
std::optional<HttpRequest> parse_request_line(std::string_view line);

// An unsigned decimal with an optional '+'; anything else (empty, a lone sign, other characters,
// beyond 64 bits) is 0.
std::uint64_t parse_content_length(std::string_view text);

// Takes Content-Length and X-Api-Key (names in any letter case, directly followed by the colon)
// from one trimmed header line; other lines change nothing.
void apply_header_line(std::string_view line, HttpRequest& request);

enum class RestRoute : std::uint8_t { Health, Version, Preflight, Sql, NotFound };

// The route of a request by method and path; Sql and NotFound need the key.
RestRoute route_request(std::string_view method, std::string_view path);

}  // namespace qorkiv
