// The HTTP request of the REST door.
#include "rest/http_request.h"

#include <limits>

#include "core/text_util.h"

namespace qorkiv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next whitespace-separated word of text from pos on; empty at the end.
std::string_view next_word(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !is_blank(text[pos])) ++pos;
    // pos is left just behind the word, so calling again with the same pos walks the line word by
    // word.
    return text.substr(start, pos - start);
}

// The remainder after "name:" when the line starts with it in any letter case.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
    // name carries its colon, so "X-Api-Key : k" does not match. The size test comes first because
    // a shorter line cannot hold the name.
    if (line.size() < name.size() || !kivdb::iequals_ascii(line.substr(0, name.size()), name)) {
        return std::nullopt;
    }
    return kivdb::trim(line.substr(name.size()));
}

struct RouteRow {
    std::string_view method;  // empty: any method
    std::string_view path;    // empty: any path; else also with a trailing '/'
    RestRoute route;
};

// Searched from the top, and the first row that fits wins. A known path with another method, such
// as GET /sql, fits no row and becomes NotFound.
constexpr RouteRow kRoutes[] = {
    {"GET", "/health", RestRoute::Health},
    {"GET", "/version", RestRoute::Version},
    {"OPTIONS", "", RestRoute::Preflight},
    {"POST", "/sql", RestRoute::Sql},
};

bool path_matches(std::string_view path, std::string_view route) {
    if (route.empty()) return true;
    if (path == route) return true;
    // One trailing slash is allowed: "/sql/" matches "/sql", while "/sql//" and "/sql?x=1" do not,
    // since the query string is still part of the path.
    return path.size() == route.size() + 1 && path.substr(0, route.size()) == route &&
           path.back() == '/';
}

}  // namespace

std::optional<HttpRequest> parse_request_line(std::string_view line) {
    std::size_t pos = 0;
    const std::string_view method = next_word(line, pos);
    const std::string_view path = next_word(line, pos);
    // An empty path also covers an empty line, as the second word is missing in both cases. Words
    // after the path, such as the HTTP version, are not looked at.
    if (path.empty()) return std::nullopt;
    HttpRequest request;
    request.method = std::string(method);
    request.path = std::string(path);
    return request;
}

std::uint64_t parse_content_length(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value cannot wrap. With value 1844674407370955161 a digit 5
        // still fits and gives the 64-bit maximum; with a digit 6 the bound is one lower and the
        // result is 0.
        if (value > (kMax - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

void apply_header_line(std::string_view line, HttpRequest& request) {
    // Each match overwrites the field, so the last of several equal headers counts.
    if (const auto length = header_value(line, "content-length:")) {
        request.content_length = parse_content_length(*length);
    } else if (const auto key = header_value(line, "x-api-key:")) {
        request.api_key = std::string(*key);
    }
}

RestRoute route_request(std::string_view method, std::string_view path) {
    for (const RouteRow& row : kRoutes) {
        if (row.method == method && path_matches(path, row.path)) return row.route;
    }
    return RestRoute::NotFound;
}

}  // namespace qorkiv
