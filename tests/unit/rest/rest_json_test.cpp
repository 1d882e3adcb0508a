// The REST door's JSON and request parsing: cells, escaping, the statement in a body, headers,
// routes and the reply bytes.
#include "rest/rest_json.h"

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "core/null_cell.h"
#include "rest/http_request.h"
#include "rest/rest_session.h"

namespace qorkiv {
namespace {

// Checks the REST door from both sides: a query result turned into JSON text, and request lines
// and headers turned into fields and a route. Cells are strings, so the JSON type of each is
// chosen from its text, with a reserved cell value standing for null. The functions are called
// directly on literals, with no socket or engine, and the expected replies are compared byte for
// byte.
TEST(RestJson, CellsKeepNullApartFromText) {
    // Only the kNullCell text becomes null; the word NULL stays a string. 1 and -0.5 go out as
    // numbers, while 1e5 and 007 stay quoted so that their spelling survives.
    kivdb::QueryResult result = kivdb::QueryResult::rowset(
        {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}, {"h"}},
        {{"1", "abc", std::string(kivdb::kNullCell), "", "1e5", "-0.5", "007", "NULL"}});
    EXPECT_EQ(result_to_json(result), R"({"ok":true,"message":"SELECT 1","rows_affected":0,)"
                                      R"("columns":["a","b","c","d","e","f","g","h"],)"
                                      R"("rows":[[1,"abc",null,"","1e5",-0.5,"007","NULL"]]})");
}

TEST(RestJson, NumberShapes) {
    // Text goes out bare only as an optional minus, digits and an optional fraction with digits on
    // both sides of the point. It is copied, not recomputed, so 12.50 keeps its last zero and -0
    // its sign.
    const struct {
        const char* cell;
        const char* json;
    } cases[] = {{"0", "0"},         {"-0", "-0"},     {"12.50", "12.50"}, {"-", "\"-\""},
                 {"1.", "\"1.\""},   {".5", "\".5\""}, {"NaN", "\"NaN\""}, {"+1", "\"+1\""},
                 {"0x1", "\"0x1\""}, {"1 ", "\"1 \""}};
    for (const auto& c : cases) EXPECT_EQ(json_cell(c.cell), c.json) << c.cell;
}

TEST(RestJson, ResultWithoutRowsAndFailure) {
    EXPECT_EQ(result_to_json(kivdb::QueryResult::command("INSERT 0 2", 2)),
              R"({"ok":true,"message":"INSERT 0 2","rows_affected":2})");
    // A query with no rows still lists its columns and an empty rows array, which tells it apart
    // from a command, where both keys are absent.
    EXPECT_EQ(result_to_json(kivdb::QueryResult::empty_with_columns({{"x"}})),
              R"({"ok":true,"message":"SELECT 0","rows_affected":0,"columns":["x"],"rows":[]})");
    EXPECT_EQ(result_to_json(kivdb::QueryResult::error("bad\t\"x\"\x01")),
              R"({"ok":false,"message":"bad\t\"x\"\u0001","rows_affected":0})");
}

TEST(RestJson, EscapeKeepsNonAsciiAndDel) {
    // With the Unicode choice a form feed is written as a u escape, while newline and carriage
    // return keep their short forms.
    EXPECT_EQ(kivdb::json_quote("a\\b\n\r\x0c\x7f\xc3\xa9", kivdb::JsonControlNames::Unicode),
              "\"a\\\\b\\n\\r\\u000c\x7f\xc3\xa9\"");
}

TEST(HttpRequest, ContentLengthForms) {
    // Text that is not a number counts as 0, the same as no length at all. The largest 64-bit
    // value is kept, and one more gives 0 instead of wrapping round.
    const struct {
        const char* text;
        std::uint64_t value;
    } cases[] = {{"12", 12},
                 {"+7", 7},
                 {"", 0},
                 {"+", 0},
                 {"1x", 0},
                 {"-1", 0},
                 {"18446744073709551615", 18446744073709551615ULL},
                 {"18446744073709551616", 0}};
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << c.text;
}

TEST(HttpRequest, HeadersMatchNamesInAnyCase) {
    HttpRequest request;
    apply_header_line("content-LENGTH: 5", request);
    // Blanks around the value are dropped, but the one inside it and its letter case are kept.
    apply_header_line("X-API-KEY:  Secret Key ", request);
    EXPECT_EQ(request.content_length, 5U);
    EXPECT_EQ(request.api_key, "Secret Key");
    apply_header_line("Content-Length : 9", request);  // a blank before the colon: not the header
    EXPECT_EQ(request.content_length, 5U);
}

TEST(HttpRequest, RequestLineAndRoutes) {
    EXPECT_FALSE(parse_request_line("GET\r\n"));
    // Repeated blanks count as one separator and words after the version are ignored; the query
    // string stays in the path.
    const auto request = parse_request_line("GET  /health?x=1 HTTP/1.1 extra\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/health?x=1");
    // One closing slash is accepted, but a query string is not cut off, so it makes the path
    // unknown. Methods compare by exact case, and OPTIONS is a preflight on a path that has no
    // route of its own.
    const struct {
        const char* method;
        const char* path;
        RestRoute route;
    } cases[] = {
        {"GET", "/health", RestRoute::Health},       {"GET", "/health/", RestRoute::Health},
        {"GET", "/health?x=1", RestRoute::NotFound}, {"get", "/health", RestRoute::NotFound},
        {"GET", "/version/", RestRoute::Version},    {"OPTIONS", "/any", RestRoute::Preflight},
        {"POST", "/sql/", RestRoute::Sql},           {"GET", "/sql", RestRoute::NotFound},
        {"POST", "/sqlx", RestRoute::NotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(route_request(c.method, c.path), c.route) << c.method << " " << c.path;
    }
}

TEST(HttpResponse, BytesOnTheWire) {
    // 201 is the length of the whole reply in bytes, not a status code.
    EXPECT_EQ(http_preflight_response().size(), 201U);
    EXPECT_EQ(http_preflight_response().find("Allow-Origin"), std::string_view::npos);
    EXPECT_EQ(http_response(422, "{}"),
              "HTTP/1.1 422 Unprocessable Entity\r\nContent-Type: application/json; "
              "charset=utf-8\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

}  // namespace
}  // namespace qorkiv
