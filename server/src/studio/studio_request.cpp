// One console request as the connection reads it.
#include "studio/studio_request.h"

#include "core/text_util.h"
#include "rest/http_request.h"

namespace qorkiv {

namespace {

// The trimmed rest of `line` after `name`, when the line starts with it in any letter case.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
    if (line.size() < name.size() || !kivdb::iequals_ascii(line.substr(0, name.size()), name)) {
        return std::nullopt;
    }
    return kivdb::trim(line.substr(name.size()));
}

bool contains_gzip(std::string_view value) {
    for (std::size_t i = 0; i + 4 <= value.size(); ++i) {
        if (kivdb::iequals_ascii(value.substr(i, 4), "gzip")) return true;
    }
    return false;
}

void apply_cookie(std::string_view cookies, StudioRequest& request) {
    while (!cookies.empty()) {
        const std::size_t semicolon = cookies.find(';');
        const std::string_view piece = kivdb::trim(cookies.substr(0, semicolon));
        if (piece.size() > kStudioCookieName.size() && piece.starts_with(kStudioCookieName) &&
            piece[kStudioCookieName.size()] == '=') {
            request.session_token = std::string(piece.substr(kStudioCookieName.size() + 1));
        }
        if (semicolon == std::string_view::npos) break;
        cookies.remove_prefix(semicolon + 1);
    }
}

}  // namespace

std::optional<StudioRequest> parse_studio_request_line(std::string_view line) {
    std::optional<HttpRequest> parsed = parse_request_line(line);
    if (!parsed) return std::nullopt;
    StudioRequest request;
    request.method = std::move(parsed->method);
    request.target = std::move(parsed->path);
    return request;
}

void apply_studio_header(std::string_view line, StudioRequest& request) {
    if (const auto length = header_value(line, "content-length:")) {
        request.content_length = parse_content_length(*length);
    } else if (const auto encodings = header_value(line, "accept-encoding:")) {
        if (contains_gzip(*encodings)) request.accepts_gzip = true;
    } else if (const auto key = header_value(line, "x-admin-key:")) {
        request.admin_key = std::string(*key);
    } else if (const auto cookies = header_value(line, "cookie:")) {
        apply_cookie(*cookies, request);
    }
}

std::uint64_t studio_body_limit(std::string_view target) {
    return target.starts_with("/api/migrate") || target.starts_with("/api/update")
               ? kStudioImportBodyLimit
               : kStudioBodyLimit;
}

}  // namespace qorkiv
