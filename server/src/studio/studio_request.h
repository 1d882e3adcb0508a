// One console request as the connection reads it: the request line's method and target, the
// headers the console looks at, and the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorkiv {

inline constexpr std::size_t kStudioMaxLine = 8192;  // request and header lines, line end included
inline constexpr std::size_t kStudioMaxHeaders = 100;
inline constexpr std::uint64_t kStudioBodyLimit = 1'000'000;
inline constexpr std::uint64_t kStudioImportBodyLimit = 10'000'000;
inline constexpr std::string_view kStudioCookieName = "veltra_session";

struct StudioRequest {
    std::string method;  // as sent; matched case-sensitively
    std::string target;  // as sent, query string included
    bool accepts_gzip = false;
    std::uint64_t content_length = 0;
    std::string admin_key;
    std::string session_token;
    // Where the request says it comes from and what its body is, for the check that only the
    // console's own page changes anything. Absent headers leave them unset.
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> referer;
    std::optional<std::string> content_type;
    std::string body;
    std::string peer;  // the client's "ip:port"
    // HTTP/1.1 (or a later version) asks every request to name its Host.
    bool host_required = false;
    // Why the header section is malformed (a blank before a header's colon, two Host lines);
    // such a request is refused with 400 before anything else is looked at.
    std::optional<std::string> malformed;
    // Whether a proxy in front says the browser reached it over TLS (X-Forwarded-Proto: https).
    // It only marks the session cookie Secure: a client that sends it itself gains nothing.
    bool forwarded_https = false;
};

// Method, target and whether the version asks for Host from the request line; nullopt when it
// has fewer than two words.
std::optional<StudioRequest> parse_studio_request_line(std::string_view line);

// Applies one trimmed header line: Content-Length, Accept-Encoding (gzip anywhere, never unset),
// X-Admin-Key, the session cookie of a Cookie line (the last one wins), Host (a second one marks
// the request malformed), Origin, Referer, Content-Type and X-Forwarded-Proto. Names in any
// letter case; a blank between a name and its colon marks the request malformed, as the HTTP
// standard asks; other lines change nothing.
void apply_studio_header(std::string_view line, StudioRequest& request);

// The 400 reply for a malformed request or an HTTP/1.1 request without Host; nullopt lets it
// through.
std::optional<std::string> studio_malformed_refusal(const StudioRequest& request);

// Bodies must be shorter than this: the import and update routes take larger ones.
std::uint64_t studio_body_limit(std::string_view target);

}  // namespace qorkiv
