// The console's replies as the bytes written to the browser.
#include "studio/studio_replies.h"

#include "core/query_result.h"
#include "core/text_encoding.h"
#include "door/http_status.h"
#include "studio/gzip_writer.h"
#include "studio/studio_json.h"

namespace qorkiv {

namespace {

// Builds each reply as one complete string, status line, headers and body, which the server writes
// in a single call. Two head builders take the size of the bytes that will follow, so a compressed
// body is counted after compression. The functions that add header lines edit a finished reply, so
// they run last: the server passes what it writes through forbid_framing, and the builders leave
// the framing headers out. Each head announces that the connection closes, so no reply has to
// leave it usable for another request.
std::string json_head(std::uint16_t status, std::string_view encoding, std::size_t length) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                       std::string(http_reason_phrase(status)) +
                       "\r\nContent-Type: application/json; charset=utf-8\r\n";
    // Either empty or a whole header line with its own CRLF; without that ending it would run into
    // Content-Length.
    head += encoding;
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

std::string html_head(std::string_view encoding, std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" + std::string(encoding) +
           "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

constexpr std::string_view kNoFraming =
    "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";
constexpr std::string_view kGzipEncoding = "Content-Encoding: gzip\r\n";

}  // namespace

std::string with_header_lines(std::string reply, std::string_view lines) {
    const std::size_t line_end = reply.find("\r\n");
    // In "HTTP/1.1 200 OK\r\n" the CRLF is found at 15 and the lines go in at 17, ahead of the
    // first header. A reply without any CRLF comes back unchanged.
    if (line_end != std::string::npos) reply.insert(line_end + 2, lines);
    return reply;
}

std::string forbid_framing(std::string reply) {
    return with_header_lines(std::move(reply), kNoFraming);
}

std::string json_reply(std::uint16_t status, std::string_view body) {
    return json_head(status, "", body.size()) + std::string(body);
}

std::string json_reply_maybe_gzip(std::string_view body, bool accepts_gzip) {
    if (!accepts_gzip || body.size() < kGzipReplyThreshold) return json_reply(200, body);
    const std::string compressed = gzip_compress(body);
    return json_head(200, kGzipEncoding, compressed.size()) + compressed;
}

std::string html_reply(std::string_view page) {
    return html_head("", page.size()) + std::string(page);
}

std::string gzip_html_reply(std::string_view compressed_page) {
    return html_head(kGzipEncoding, compressed_page.size()) + std::string(compressed_page);
}

std::string cors_preflight_reply() {
    return "HTTP/1.1 204 No Content\r\n"
           "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
           "Access-Control-Allow-Headers: Content-Type, X-Admin-Key\r\n"
           "Access-Control-Max-Age: 86400\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string favicon_reply() {
    return "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string not_found_reply() { return json_reply(404, R"({"error":"Not found"})"); }

std::optional<std::string> not_utf8_reply(std::string_view body) {
    const std::optional<std::string> refused = kivdb::invalid_utf8_message(body);
    if (!refused) return std::nullopt;
    // Going through QueryResult::error supplies the SQLSTATE along with the message, so no code is
    // written out here.
    const kivdb::QueryResult error = kivdb::QueryResult::error(*refused);
    return json_reply(400, R"({"ok":false,"error":)" + studio_json_quote(error.message) +
                               R"(,"sqlstate":)" + studio_json_quote(error.sqlstate) + "}");
}

}  // namespace qorkiv
