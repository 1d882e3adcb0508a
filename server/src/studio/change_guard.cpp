// Which requests may change something through the console.
#include "studio/change_guard.h"

#include "core/text_util.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Screens a request by its method, headers and body length, and keeps no state between calls.
// studio_change_refusal lets read methods through at once, then compares the host and port of the
// claimed page with the console's names, and checks the media type last. A request that fails both
// checks therefore gets the message about its origin.
constexpr std::string_view kReadMethods[] = {"GET", "HEAD", "OPTIONS"};
constexpr std::string_view kSchemes[] = {"http://", "https://"};

// The comparison is exact, so an unknown method, or "get" in lower case, counts as a change and
// meets the stricter checks.
bool may_change(std::string_view method) {
    for (const std::string_view read : kReadMethods) {
        if (method == read) return false;
    }
    return true;
}

// The page the request comes from: Origin, else Referer; nullopt for a script that names none.
std::optional<std::string_view> claimed_source(const StudioRequest& request) {
    if (request.origin) return std::string_view(*request.origin);
    if (request.referer) return std::string_view(*request.referer);
    return std::nullopt;
}

// Parameters are cut off first: "application/json; charset=utf-8" is compared as
// "application/json".
bool is_json_media_type(std::string_view content_type) {
    const std::string_view media = kivdb::trim(content_type.substr(0, content_type.find(';')));
    return kivdb::iequals_ascii(media, "application/json");
}

std::string refusal(std::string_view why) {
    return json_reply(403, R"({"ok":false,"error":)" + studio_json_quote(why) + "}");
}

}  // namespace

std::optional<std::string> url_authority(std::string_view url) {
    url = kivdb::trim(url);
    for (const std::string_view scheme : kSchemes) {
        if (url.size() <= scheme.size() ||
            !kivdb::iequals_ascii(url.substr(0, scheme.size()), scheme)) {
            continue;
        }
        const std::string_view rest = url.substr(scheme.size());
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (authority.empty()) return std::nullopt;
        return kivdb::to_lower_ascii(authority);
    }
    return std::nullopt;
}

std::optional<std::string> studio_change_refusal(const StudioRequest& request,
                                                 const ConsoleNames& names) {
    if (!may_change(request.method)) return std::nullopt;
    if (const std::optional<std::string_view> source = claimed_source(request)) {
        const std::optional<std::string> authority = url_authority(*source);
        // A source without a readable authority is refused too, such as the "null" Origin browsers
        // send for opaque origins.
        if (!authority || !is_console_origin(names, *authority)) {
            return refusal(
                "Forbidden: only the console's own page may change anything (this "
                "request comes from " +
                std::string(*source) + ")");
        }
    }
    const bool has_body = request.content_length > 0;
    // A stated type must be JSON even when the body is empty; a missing type is accepted only
    // without a body, so a bare POST of length 0 passes.
    if (request.content_type ? !is_json_media_type(*request.content_type) : has_body) {
        return refusal("Forbidden: the body must be JSON sent as Content-Type: application/json");
    }
    return std::nullopt;
}

}  // namespace qorkiv
