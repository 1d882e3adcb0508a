// The console's replies as the bytes written to the browser. Routes build one of these and the
// connection writes it after every lock is released. No reply names an origin that may read it:
// the console's page is served from the console's own address, and no other page may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorkiv {

inline constexpr std::size_t kGzipReplyThreshold = 4097;  // bytes

// The reply with headers that forbid every page to frame it (a frame over a decoy would let
// another page's click press a console button), inserted after its status line.
std::string forbid_framing(std::string reply);

// The reply with header lines (each ending in CRLF) inserted after its status line.
std::string with_header_lines(std::string reply, std::string_view lines);

std::string json_reply(std::uint16_t status, std::string_view body);
// Status 200; compressed with the console's gzip writer when the client accepts gzip and the
// body has at least 4,097 bytes.
std::string json_reply_maybe_gzip(std::string_view body, bool accepts_gzip);
std::string html_reply(std::string_view page);
std::string gzip_html_reply(std::string_view compressed_page);
std::string cors_preflight_reply();
std::string favicon_reply();
std::string not_found_reply();
// The 400 reply to a body that is not UTF-8, with the PostgreSQL door's message and SQLSTATE
// (22021); nullopt for a UTF-8 body. Nothing of such a body runs.
std::optional<std::string> not_utf8_reply(std::string_view body);

}  // namespace qorkiv
