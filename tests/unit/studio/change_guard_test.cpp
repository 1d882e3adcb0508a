// Which requests may change something through the console, and the status lines it writes.
#include "studio/change_guard.h"

#include <gtest/gtest.h>

#include "door/http_status.h"
#include "main/listener.h"
#include "studio/console_names.h"
#include "studio/studio_replies.h"

namespace qorkiv {
namespace {

// Used for the console's names and in the request hosts, so an origin has to carry this port to be
// the console's own.
constexpr std::uint16_t kConsolePort = 8090;

// A console bound to loopback with one configured name.
ConsoleNames names() { return console_names(loopback_address(), kConsolePort, {"DB.example"}); }

// Gives a request to a served host, written in lower case although the name is configured as
// "DB.example". The default length of 10 stands for a request with a body; passing 0 makes one
// without, which needs no content type.
StudioRequest request(std::string method, std::optional<std::string> origin,
                      std::optional<std::string> referer, std::optional<std::string> content_type,
                      std::uint64_t length = 10) {
    StudioRequest r;
    r.method = std::move(method);
    r.target = "/api/sql";
    r.host = "db.example:8090";
    r.origin = std::move(origin);
    r.referer = std::move(referer);
    r.content_type = std::move(content_type);
    r.content_length = length;
    return r;
}

// A page under another name that resolves to this machine names itself in Host and Origin
// alike: neither makes it the console's own.
TEST(ChangeGuard, TheRequestsOwnHostIsNoOrigin) {
    // Host and Origin agree here, so a check that merely compared the two would let this through.
    // The refusal has to come from the list of served names.
    StudioRequest r = request("POST", "http://evil.example:8090", std::nullopt, "application/json");
    r.host = "evil.example:8090";
    EXPECT_TRUE(studio_change_refusal(r, names()).has_value());
}

TEST(ChangeGuard, OnlyServedHostNamesAreAnswered) {
    const struct {
        std::optional<std::string> host;
        bool refused;
    } cases[] = {
        {"localhost:8090", false},
        {"LOCALHOST", false},
        {"127.0.0.1:8090", false},
        {"[::1]:8090", false},
        {"db.example:8090", false},
        {std::nullopt, false},
        {"evil.test:8090", true},
        {"evil.test", true},
        {"localhost.:8090", true},
        {"127.0.0.2:8090", true},
        {"[::1", true},
        {"", true},
        {"localhost.evil.test:8090", true},
    };
    for (const auto& c : cases) {
        StudioRequest r = request("GET", std::nullopt, std::nullopt, std::nullopt, 0);
        // Replaces the served host the helper filled in, including with no value at all.
        r.host = c.host;
        const std::optional<std::string> refusal = studio_host_refusal(r, names());
        EXPECT_EQ(refusal.has_value(), c.refused) << c.host.value_or("(none)");
        if (refusal) {
            EXPECT_TRUE(refusal->starts_with("HTTP/1.1 421 Misdirected Request\r\n"));
        }
    }
}

// 0.0.0.0 and :: say "every address" as "*" does: the machine's own addresses are served.
TEST(ChangeGuard, EveryAddressHasThreeSpellings) {
    // The names served for "*" are the yardstick. The loop checks that each of them is also served
    // under the other spellings; it does not check that those serve nothing more.
    const ConsoleNames every = console_names(*parse_listen_address("*"), kConsolePort, {});
    for (const std::string_view spelling : {"0.0.0.0", "::"}) {
        const ConsoleNames names = console_names(*parse_listen_address(spelling), kConsolePort, {});
        for (const std::string& host : every.hosts) {
            EXPECT_TRUE(serves_host(names, host)) << spelling << " " << host;
        }
    }
    // A console bound to a single address does not take the wildcard address as one of its names.
    EXPECT_FALSE(serves_host(console_names(*parse_listen_address("127.0.0.1"), kConsolePort, {}),
                             "0.0.0.0"));
}

TEST(ChangeGuard, OnlyTheConsolesOwnPageWithJsonChangesAnything) {
    const std::string json = "application/json";
    const struct {
        StudioRequest request;
        bool refused;
    } cases[] = {
        // The console's own page: a served name with the console's port.
        {request("POST", "http://db.example:8090", std::nullopt, json), false},
        {request("POST", "HTTP://DB.EXAMPLE:8090", std::nullopt, json), false},
        {request("POST", "http://localhost:8090", std::nullopt, json), false},
        {request("POST", "https://127.0.0.1:8090", std::nullopt, json), false},
        {request("POST", "http://[::1]:8090", std::nullopt, json), false},
        {request("POST", std::nullopt, "http://db.example:8090/index.html", json), false},
        {request("POST", std::nullopt, std::nullopt, "application/json; charset=utf-8"), false},
        // A script naming no page.
        {request("POST", std::nullopt, std::nullopt, json), false},
        {request("POST", std::nullopt, std::nullopt, std::nullopt, 0), false},
        // Another page: another site, another port of this machine, a sandboxed page.
        {request("POST", "http://evil.example", std::nullopt, json), true},
        {request("POST", "http://localhost:9000", std::nullopt, json), true},
        {request("POST", "http://localhost:8090.evil.example", std::nullopt, json), true},
        {request("POST", "http://db.example:8091", std::nullopt, json), true},
        {request("POST", "http://db.example", std::nullopt, json), true},
        {request("POST", "null", std::nullopt, json), true},
        {request("POST", "", std::nullopt, json), true},
        {request("POST", std::nullopt, "http://127.0.0.1:9000/x", json), true},
        // Origin outranks Referer.
        {request("POST", "http://evil.example", "http://localhost:8090/", json), true},
        // Bodies a foreign page can send without asking first.
        {request("POST", std::nullopt, std::nullopt, "text/plain"), true},
        {request("POST", std::nullopt, std::nullopt, "application/x-www-form-urlencoded"), true},
        {request("POST", std::nullopt, std::nullopt, "multipart/form-data; boundary=x"), true},
        {request("POST", std::nullopt, std::nullopt, "application/jsonp"), true},
        {request("POST", std::nullopt, std::nullopt, std::nullopt), true},
        {request("DELETE", "http://evil.example", std::nullopt, json), true},
        // Reads change nothing: any page may send them (it cannot read the reply).
        {request("GET", "http://evil.example", std::nullopt, "text/plain"), false},
        {request("OPTIONS", "http://evil.example", std::nullopt, std::nullopt), false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = studio_change_refusal(c.request, names());
        // The whole request is printed on a mismatch, with "-" for an absent header, since the
        // table rows have no names of their own.
        EXPECT_EQ(refusal.has_value(), c.refused)
            << c.request.method << " origin " << c.request.origin.value_or("-") << " referer "
            << c.request.referer.value_or("-") << " type " << c.request.content_type.value_or("-");
        if (refusal) {
            // The refusal is a complete HTTP reply that can be sent as it is. Only the start of
            // the error text is fixed here; the reason after "Forbidden: " may differ from case to
            // case.
            EXPECT_TRUE(refusal->starts_with("HTTP/1.1 403 Forbidden\r\n")) << *refusal;
            EXPECT_NE(refusal->find(R"({"ok":false,"error":"Forbidden: )"), std::string::npos);
        }
    }
}

TEST(ChangeGuard, UrlAuthority) {
    EXPECT_EQ(url_authority("http://A.b:1/x?y"), "a.b:1");
    EXPECT_EQ(url_authority("https://h#f"), "h");
    EXPECT_EQ(url_authority("ftp://h"), std::nullopt);
    EXPECT_EQ(url_authority("http://"), std::nullopt);
    EXPECT_EQ(url_authority("null"), std::nullopt);
}

// Without an Access-Control-Allow-Origin header a browser keeps the reply from a page of another
// origin. Adding one to json_reply would open the console's data to other sites, so its absence is
// checked for each status.
TEST(StudioReplies, ReasonPhrasesMatchTheStatusAndNoOriginIsAllowed) {
    const std::pair<std::uint16_t, std::string_view> cases[] = {
        {200, "HTTP/1.1 200 OK\r\n"},
        {400, "HTTP/1.1 400 Bad Request\r\n"},
        {401, "HTTP/1.1 401 Unauthorized\r\n"},
        {403, "HTTP/1.1 403 Forbidden\r\n"},
        {404, "HTTP/1.1 404 Not Found\r\n"},
        {429, "HTTP/1.1 429 Too Many Requests\r\n"},
        {500, "HTTP/1.1 500 Internal Server Error\r\n"}};
    for (const auto& [status, line] : cases) {
        const std::string reply = json_reply(status, "{}");
        EXPECT_TRUE(reply.starts_with(line)) << reply;
        EXPECT_EQ(reply.find("Access-Control-Allow-Origin"), std::string::npos);
    }
    // The preflight reply must lack the header too. A browser then does not send the JSON request
    // that a foreign page asked for, because that content type needs permission first.
    EXPECT_EQ(cors_preflight_reply().find("Access-Control-Allow-Origin"), std::string::npos);
    EXPECT_EQ(http_reason_phrase(503), "Service Unavailable");
}

// A valid body gives no value and the request goes on. The byte 0xFF cannot occur in UTF-8, so the
// second body gets a 400 whose JSON names the byte and the SQLSTATE.
TEST(StudioReplies, BodiesThatAreNotUtf8AreRefusedAsThePostgresDoorDoes) {
    EXPECT_EQ(not_utf8_reply(R"({"sql":"SELECT 'é'"})"), std::nullopt);
    // An ordinary literal is needed here: a raw string would hold the four characters of the
    // escape instead of the single byte.
    const std::optional<std::string> reply = not_utf8_reply("{\"sql\":\"SELECT '\xff'\"}");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(reply->ends_with(
        R"({"ok":false,"error":"invalid byte sequence for encoding \"UTF8\": 0xff","sqlstate":"22021"})"))
        << *reply;
}

}  // namespace
}  // namespace qorkiv
