// The console's replies as the bytes written to the browser. Routes build one of these and the
// connection writes it after every lock is released. Only 204, 400, 404, 429 and 500 carry their own
// reason phrase; every other status, 401 and 403 included, says "OK".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorkiv {

inline constexpr std::size_t kGzipReplyThreshold = 4097;  // bytes

// The one origin the console's replies allow: its own page.
inline constexpr std::string_view kStudioAllowOrigin =
    "Access-Control-Allow-Origin: http://localhost:8081\r\n";

std::string json_reply(std::uint16_t status, std::string_view body);
// Status 200; compressed with the console's gzip writer when the client accepts gzip and the
// body has at least 4,097 bytes.
std::string json_reply_maybe_gzip(std::string_view body, bool accepts_gzip);
std::string html_reply(std::string_view page);
std::string gzip_html_reply(std::string_view compressed_page);
std::string cors_preflight_reply();
std::string favicon_reply();
std::string not_found_reply();

}  // namespace qorkiv
