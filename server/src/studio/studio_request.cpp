// One console request as the connection reads it.
#include "studio/studio_request.h"

#include "core/text_util.h"
#include "rest/http_request.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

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
    // The version is the last word, after the target; HTTP/1.0 and older need no Host.
    const std::string_view trimmed = kivdb::trim(line);
    const std::string_view version = trimmed.substr(trimmed.find_last_of(" \t") + 1);
    request.host_required = version != request.target && version.starts_with("HTTP/") &&
                            version != "HTTP/1.0" && version != "HTTP/0.9";
    return request;
}

namespace {

struct StudioHeader {
    std::string_view name;  // lower case, colon included
    void (*apply)(std::string_view value, StudioRequest& request);
};

constexpr StudioHeader kHeaders[] = {
    {"content-length:",
     [](std::string_view v, StudioRequest& r) { r.content_length = parse_content_length(v); }},
    // gzip anywhere in any Accept-Encoding line; never unset by a later one.
    {"accept-encoding:",
     [](std::string_view v, StudioRequest& r) {
         r.accepts_gzip = r.accepts_gzip || contains_gzip(v);
     }},
    {"x-admin-key:", [](std::string_view v, StudioRequest& r) { r.admin_key = std::string(v); }},
    {"cookie:", apply_cookie},
    {"host:",
     [](std::string_view v, StudioRequest& r) {
         if (r.host) r.malformed = "more than one Host header";
         r.host = std::string(v);
     }},
    {"origin:", [](std::string_view v, StudioRequest& r) { r.origin = std::string(v); }},
    {"referer:", [](std::string_view v, StudioRequest& r) { r.referer = std::string(v); }},
    {"content-type:",
     [](std::string_view v, StudioRequest& r) { r.content_type = std::string(v); }},
    {"x-forwarded-proto:",
     [](std::string_view v, StudioRequest& r) {
         r.forwarded_https = r.forwarded_https || kivdb::iequals_ascii(v, "https");
     }},
};

// "Host : x": the standard forbids white space between a header's name and its colon, since
// servers that read such a line differently would each see another request.
bool blank_before_colon(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon != std::string_view::npos && colon > 0 &&
           line.substr(0, colon).find_first_of(" \t") != std::string_view::npos;
}

}  // namespace

void apply_studio_header(std::string_view line, StudioRequest& request) {
    if (blank_before_colon(line)) {
        request.malformed = "white space between a header name and its colon";
        return;
    }
    for (const StudioHeader& header : kHeaders) {
        if (const auto value = header_value(line, header.name)) {
            header.apply(*value, request);
            return;
        }
    }
}

std::optional<std::string> studio_malformed_refusal(const StudioRequest& request) {
    std::optional<std::string> reason = request.malformed;
    if (!reason && !request.host && request.host_required) reason = "no Host header";
    if (!reason) return std::nullopt;
    return json_reply(
        400, R"({"ok":false,"error":)" + studio_json_quote("Bad Request: " + *reason) + "}");
}

std::uint64_t studio_body_limit(std::string_view target) {
    return target.starts_with("/api/migrate") || target.starts_with("/api/update")
               ? kStudioImportBodyLimit
               : kStudioBodyLimit;
}

}  // namespace qorkiv
