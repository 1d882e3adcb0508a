// The console's pure text code: body readers, sanitisers, JSON writers, request headers, the
// statement splitter and the route table.
#include <gtest/gtest.h>

#include <vector>

#include "core/null_cell.h"
#include "studio/catalog_routes.h"
#include "studio/route_helpers.h"
#include "studio/sql_console.h"
#include "studio/sql_sanitizers.h"
#include "studio/stats_routes.h"
#include "studio/studio_json.h"
#include "studio/studio_request.h"
#include "studio/studio_routes.h"
#include "studio/studio_server.h"

namespace qorkiv {
namespace {

TEST(StudioBodyField, TopLevelStringMembersOfValidJsonOnly) {
    const struct {
        std::string_view body;
        std::string_view key;
        std::optional<std::string> value;
    } cases[] = {
        {R"({"sql":"SELECT 1"})", "sql", "SELECT 1"},
        {R"({ "sql" :  "x" })", "sql", "x"},
        // The quoted key inside another field's value is not the field.
        {R"({"name":"sql","sql":"SELECT 1"})", "sql", "SELECT 1"},
        // A number is read as written; other kinds are no text.
        {R"({"port":5432})", "port", "5432"},
        {R"({"port": -1.5e3 })", "port", "-1.5e3"},
        {R"({"port":true})", "port", std::nullopt},
        {R"({"port":null})", "port", std::nullopt},
        {R"({"port":"5432"})", "port", "5432"},
        {R"({"sql":""})", "sql", ""},
        // Malformed bodies read as bodies without the field.
        {R"({"sql":"unterminated)", "sql", std::nullopt},
        {R"({"k":"\x"})", "k", std::nullopt},
        {"", "k", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(json_body_field(c.body, c.key), c.value) << c.body;
}

// A required field is there or named as missing; a body that is no JSON object says so.
TEST(StudioBodyField, RequiredFieldsAreNamed) {
    EXPECT_EQ(*required_body_field(R"({ "a" : "x\"y" })", "a"), "x\"y");
    EXPECT_EQ(*required_body_field(R"({"a": 21})", "a"), "21");
    EXPECT_EQ(required_body_field(R"({"b":"1"})", "a").error(), "Missing 'a' field");
    EXPECT_EQ(required_body_field(R"({"a":null})", "a").error(), "Missing 'a' field");
    EXPECT_EQ(required_body_field(R"({"a":"1")", "a").error(),
              "Invalid JSON body: expected ',' or '}' at byte 8");
}

TEST(StudioBodyField, ObjectArrays) {
    EXPECT_EQ(json_body_object_array(R"({"g":[{"a":"]}"},"s",{"b":[1,{"c":2}]}]})", "g"),
              (std::vector<std::string>{R"({"a":"]}"})", R"({"b":[1,{"c":2}]})"}));
    EXPECT_EQ(json_body_object_array(R"({"g":[]})", "g"), std::vector<std::string>{});
    EXPECT_EQ(json_body_object_array(R"({"g":"[{}]"})", "g"), std::nullopt);
    EXPECT_EQ(json_body_object_array(R"({"g":[{"a":1 ]})", "g"), std::nullopt);
}

TEST(StudioSanitizers, ValuesNumbersAndIdentifiers) {
    EXPECT_EQ(*sanitize_sql_value("it's"), "'it''s'");
    EXPECT_EQ(*sanitize_sql_value(""), "''");
    EXPECT_TRUE(sanitize_sql_value(std::string(4096, 'a')));
    EXPECT_EQ(sanitize_sql_value(std::string(4097, 'a')).error(),
              "Value too long (max 4096 chars)");
    EXPECT_EQ(sanitize_sql_value(std::string("a\0b", 3)).error(), "Null byte in value");
    EXPECT_EQ(sql_quoted_value("{}", "missing").error(), "Missing 'missing' field");
    EXPECT_EQ(*sql_quoted_value(R"({"v": "it's \"q\""})", "v"), R"('it''s "q"')");

    EXPECT_EQ(sql_numeric_value(R"({"n":"1-2.3."})", "n").error(),
              "Invalid numeric value '1-2.3.'");
    EXPECT_EQ(*sql_numeric_value(R"({"n":5432})", "n"), "5432");
    EXPECT_EQ(*sql_numeric_value(R"({"n": "-2.5"})", "n"), "-2.5");
    EXPECT_EQ(sql_numeric_value(R"({"n":""})", "n").error(), "Empty numeric value");
    EXPECT_EQ(sql_numeric_value(R"({"n":"1;DROP"})", "n").error(),
              "Invalid character ';' in numeric value");

    const std::string name128(128, 'x');
    EXPECT_EQ(*sql_identifier_value(R"({"i":")" + name128 + "\"}", "i"), name128);
    EXPECT_EQ(sql_identifier_value(R"({"i":")" + name128 + "x\"}", "i").error(),
              "Identifier too long (max 128 chars)");
    EXPECT_EQ(sql_identifier_value(R"({"i":"a-b"})", "i").error(),
              "Invalid character '-' in identifier — only [a-zA-Z0-9_] allowed");
    EXPECT_EQ(sql_identifier_value(R"({"i":"t\u00e9"})", "i").error(),
              "Invalid character '\xC3\xA9' in identifier — only [a-zA-Z0-9_] allowed");
    EXPECT_EQ(*sql_identifier_value(R"({ "i" : "spaced" })", "i"), "spaced");
    EXPECT_EQ(sql_identifier_value(R"({"i":""})", "i").error(), "Empty identifier");
}

TEST(StudioJson, EscapingAndResultTables) {
    EXPECT_EQ(json_escape_text("a\"b\\c\n\r\t\x1f\b\xC3\xA9"),
              "a\\\"b\\\\c\\n\\r\\t\\u001f\\u0008\xC3\xA9");
    kivdb::QueryResult rows =
        kivdb::QueryResult::rowset({{"a"}, {"b\""}}, {{"NULL", std::string(kivdb::kNullCell)}});
    EXPECT_EQ(result_to_json_table(rows),
              R"({"ok":true,"columns":["a","b\""],"rows":[["NULL",null]],"message":"SELECT 1"})");
    EXPECT_EQ(result_to_json_table(kivdb::QueryResult::error(R"(bad "x")")),
              R"({"ok":false,"error":"bad \"x\""})");
}

TEST(StudioConsole, ResultJsonShape) {
    ConsoleStatements rows;
    rows.last = kivdb::QueryResult::rowset({{"n", 23}}, {{"1"}, {std::string(kivdb::kNullCell)}});
    rows.steps = {{"SELECT n", true, "SELECT 2", 0, false}};
    EXPECT_EQ(
        console_result_json(rows, 250),
        R"({"ok":true,"message":"SELECT 2","elapsed_ms":0.25,"rows_affected":0,)"
        R"("is_query":true,"columns":[{"name":"n","type_oid":23}],"rows":[["1"],[null]],)"
        R"("statements":[{"sql":"SELECT n","message":"SELECT 2","affected":0,"fate":"kept"}],)"
        R"("failed_statement":null,"notice":null})");
    ConsoleStatements open;
    open.last = kivdb::QueryResult::command("INSERT 0 1", 1);
    open.steps = {{"BEGIN", true, "BEGIN", 0, true}, {"INSERT", true, "INSERT 0 1", 1, true}};
    open.left_open = true;
    const std::string json = console_result_json(open, 12000);
    EXPECT_NE(json.find(R"("rows_affected":0,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("fate":"undone"}])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("notice":"The script left a transaction open)"), std::string::npos);
}

// What each statement of a script left behind, from its outcome and whether a transaction was
// open after it.
TEST(StudioConsole, ScriptAccountSaysWhatWasKeptAndWhatUndone) {
    using enum StepFate;
    const auto step = [](bool ok, std::string message, std::uint64_t affected, bool in_tx) {
        return ConsoleStep{"", ok, std::move(message), affected, in_tx};
    };
    // A statement that succeeded inside the transaction, its text read for a savepoint's name.
    const auto inside = [](std::string_view sql, std::string message, std::uint64_t affected = 0) {
        return ConsoleStep{sql, true, std::move(message), affected, true};
    };
    const ConsoleStep not_run{"INSERT", false, "", 0, false, false};
    const struct {
        std::vector<ConsoleStep> steps;
        bool left_open;
        std::vector<StepFate> fates;
        std::uint64_t kept_affected;
    } cases[] = {
        // Autocommit statements are kept up to the one that fails.
        {{step(true, "INSERT 0 1", 1, false), step(false, "syntax error", 0, false)},
         false,
         {Kept, Failed},
         1},
        // A transaction the script leaves open is undone at the end.
        {{step(true, "BEGIN", 0, true), step(true, "INSERT 0 1", 1, true)},
         true,
         {Undone, Undone},
         0},
        // COMMIT keeps what ran inside; ROLLBACK undoes it.
        {{step(true, "BEGIN", 0, true), step(true, "INSERT 0 2", 2, true),
          step(true, "COMMIT", 0, false), step(true, "BEGIN", 0, true),
          step(true, "DELETE 5", 5, true), step(true, "ROLLBACK", 0, false)},
         false,
         {Kept, Kept, Kept, Undone, Undone, Kept},
         2},
        // A failure inside a transaction aborts it: what ran inside is undone at the end.
        {{step(true, "INSERT 0 1", 1, false), step(true, "BEGIN", 0, true),
          step(true, "INSERT 0 1", 1, true), step(false, "syntax error", 0, true)},
         true,
         {Kept, Undone, Undone, Failed},
         1},
        // ROLLBACK TO undoes what ran after the savepoint; COMMIT keeps the rest.
        {{inside("BEGIN", "BEGIN"), inside("INSERT", "INSERT 0 1", 1),
          inside("SAVEPOINT s1", "SAVEPOINT"), inside("INSERT", "INSERT 0 2", 2),
          inside("rollback to savepoint S1;", "ROLLBACK"), step(true, "COMMIT", 0, false)},
         false,
         {Kept, Kept, Kept, Undone, Kept, Kept},
         1},
        // Going back to an outer savepoint drops the inner one and undoes both stretches; a
        // released savepoint's work merges into the enclosing one; ROLLBACK TO without the word
        // SAVEPOINT, and before a comment, names it alike.
        {{inside("BEGIN", "BEGIN"), inside("SAVEPOINT a", "SAVEPOINT"),
          inside("INSERT", "INSERT 0 1", 1), inside("SAVEPOINT b", "SAVEPOINT"),
          inside("INSERT", "INSERT 0 4", 4), inside("RELEASE SAVEPOINT b", "RELEASE"),
          inside("INSERT", "INSERT 0 8", 8), inside("ROLLBACK TO a /* back */", "ROLLBACK"),
          inside("INSERT", "INSERT 0 16", 16), step(true, "COMMIT", 0, false)},
         false,
         {Kept, Kept, Undone, Undone, Undone, Undone, Undone, Kept, Kept, Kept},
         16},
        // A savepoint set again under the same name replaces the earlier one.
        {{inside("BEGIN", "BEGIN"), inside("SAVEPOINT s", "SAVEPOINT"),
          inside("INSERT", "INSERT 0 1", 1), inside("SAVEPOINT s", "SAVEPOINT"),
          inside("INSERT", "INSERT 0 2", 2), inside("ROLLBACK TO s", "ROLLBACK"),
          step(true, "COMMIT", 0, false)},
         false,
         {Kept, Kept, Kept, Kept, Undone, Kept, Kept},
         1},
        // What ROLLBACK TO kept is undone with the transaction's ROLLBACK.
        {{inside("BEGIN", "BEGIN"), inside("INSERT", "INSERT 0 1", 1),
          inside("SAVEPOINT s", "SAVEPOINT"), inside("ROLLBACK TO s", "ROLLBACK"),
          step(true, "ROLLBACK", 0, false)},
         false,
         {Undone, Undone, Undone, Undone, Kept},
         0},
        // Statements after a failure did not run; a failed COMMIT undoes the transaction.
        {{step(true, "INSERT 0 1", 1, false), step(false, "syntax error", 0, false), not_run,
          not_run},
         false,
         {Kept, Failed, NotRun, NotRun},
         1},
        {{inside("BEGIN", "BEGIN"), inside("INSERT", "INSERT 0 1", 1),
          step(false, "deferred key violated", 0, false), not_run},
         false,
         {Undone, Undone, Failed, NotRun},
         0},
    };
    for (const auto& c : cases) {
        const ScriptAccount account = account_console_script(c.steps, c.left_open);
        EXPECT_EQ(account.fates, c.fates);
        EXPECT_EQ(account.kept_affected, c.kept_affected);
        EXPECT_EQ(account.rolled_back_at_end, c.left_open);
    }
}

// The session list names each session by its id (which ending it takes), its state and its
// running or last statement as pg_stat_activity gives them, and the login name the engine's
// views show (the administrator's before the login is known).
TEST(StudioCatalog, SessionsShowStatesAndStatements) {
    kivdb::SessionInfo running;
    running.user = "alice";
    running.connected_at = 1000;
    running.current_query = R"(DO $$ BEGIN PERFORM "x"; END $$)";
    running.sql_id = "fjdwuy22ykb7n";
    kivdb::SessionInfo idle;
    idle.user = "bob";
    idle.current_query = "SELECT 1";
    kivdb::SessionInfo unnamed;
    unnamed.connected_at = 2000;
    unnamed.current_query = "INSERT INTO t VALUES (1)";
    unnamed.in_transaction = true;
    EXPECT_EQ(sessions_json({{32, running}, {33, idle}, {34, unnamed}}, 1042),
              R"({"ok":true,"sessions":[)"
              R"({"sid":"32","user":"alice","status":"active",)"
              R"("current_sql":"DO $$ BEGIN PERFORM \"x\"; END $$","elapsed":"42"},)"
              R"({"sid":"33","user":"bob","status":"idle","current_sql":"SELECT 1","elapsed":""},)"
              R"({"sid":"34","user":"admin","status":"idle in transaction",)"
              R"j("current_sql":"INSERT INTO t VALUES (1)","elapsed":""}]})j");
    EXPECT_EQ(active_session_count({{32, running}, {33, idle}, {34, unnamed}}), 1U);
    EXPECT_EQ(sessions_json({}, 0), R"({"ok":true,"sessions":[]})");
}

// A listing is the first cell of every row that has one.
TEST(StudioCatalog, ListingsTakeFirstCells) {
    const kivdb::QueryResult rows =
        kivdb::QueryResult::rowset({{"SID"}, {"USERNAME"}}, {{"32", "alice"}, {"33", "bob"}, {}});
    EXPECT_EQ(first_cells_json(rows), R"(["32","33"])");
}

TEST(StudioRequestHeaders, LengthsEncodingsKeysAndCookies) {
    StudioRequest r;
    const struct {
        std::string_view line;
        std::uint64_t length;
    } lengths[] = {{"Content-Length: 12", 12}, {"content-length: +5", 5},
                   {"Content-Length: -5", 0},  {"Content-Length: 5 5", 0},
                   {"Content-Length: abc", 0}, {"Content-Length: 99999999999999999999999", 0}};
    for (const auto& c : lengths) {
        apply_studio_header(c.line, r);
        EXPECT_EQ(r.content_length, c.length) << c.line;
    }
    apply_studio_header("Accept-Encoding: identity, GZIP", r);
    EXPECT_TRUE(r.accepts_gzip);
    apply_studio_header("Accept-Encoding: identity", r);
    EXPECT_TRUE(r.accepts_gzip);
    apply_studio_header("x-admin-key:  Secret Key ", r);
    EXPECT_EQ(r.admin_key, "Secret Key");
    apply_studio_header("Cookie: a=1; veltra_session=first; b=2", r);
    apply_studio_header("Cookie: veltra_sessionx=no; veltra_session=second", r);
    EXPECT_EQ(r.session_token, "second");
    EXPECT_FALSE(r.origin || r.referer || r.host || r.content_type);
    apply_studio_header("ORIGIN: http://evil.example", r);
    apply_studio_header("Referer: http://a/b", r);
    apply_studio_header("host: localhost:8081", r);
    apply_studio_header("Content-Type: text/plain", r);
    EXPECT_EQ(r.origin, "http://evil.example");
    EXPECT_EQ(r.referer, "http://a/b");
    EXPECT_EQ(r.host, "localhost:8081");
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(studio_body_limit("/api/sql"), 1'000'000U);
    EXPECT_EQ(studio_body_limit("/api/migrate/parse"), 10'000'000U);
    EXPECT_FALSE(parse_studio_request_line("GET\r\n"));
    EXPECT_EQ(parse_studio_request_line("GET /api/x?y=1 HTTP/1.1\r\n")->target, "/api/x?y=1");
}

// Host as the HTTP standard asks: HTTP/1.1 names it once, with no blank before the colon.
TEST(StudioRequestHeaders, HostIsRequiredOnceAndWellFormed) {
    const struct {
        std::string_view request_line;
        std::vector<std::string_view> headers;
        bool refused;
    } cases[] = {
        {"GET / HTTP/1.1", {"Host: localhost"}, false},
        {"GET / HTTP/1.1", {}, true},
        {"GET / HTTP/2", {}, true},
        {"GET / HTTP/1.0", {}, false},
        {"GET /", {}, false},
        {"GET / HTTP/1.1", {"Host : localhost"}, true},
        {"GET / HTTP/1.1", {"Host\t: localhost"}, true},
        {"GET / HTTP/1.0", {"X-Admin-Key : k"}, true},
        {"GET / HTTP/1.1", {"Host: localhost", "host: localhost"}, true},
        {"GET / HTTP/1.1", {"Host: localhost", "X-Note: a : b"}, false},
    };
    for (const auto& c : cases) {
        std::optional<StudioRequest> r = parse_studio_request_line(c.request_line);
        ASSERT_TRUE(r) << c.request_line;
        for (const std::string_view line : c.headers) apply_studio_header(line, *r);
        const std::optional<std::string> refusal = studio_malformed_refusal(*r);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.request_line << " " << c.headers.size();
        if (refusal) {
            EXPECT_TRUE(refusal->starts_with("HTTP/1.1 400 Bad Request\r\n"));
        }
    }
    StudioRequest r;
    apply_studio_header("X-Forwarded-Proto: HTTPS", r);
    EXPECT_TRUE(r.forwarded_https);
    apply_studio_header("X-Forwarded-Proto: http", r);
    EXPECT_TRUE(r.forwarded_https);
}

TEST(StudioRoutes, ExactTargetsThenPrefixes) {
    const struct {
        std::string_view method;
        std::string_view target;
        bool found;
    } cases[] = {
        {"GET", "/", true},
        {"GET", "/index.html", true},
        {"POST", "/api/sql", true},
        {"GET", "/api/sql", false},
        {"get", "/api/health", false},
        {"PUT", "/api/health", false},
        {"GET", "/api/health?x=1", false},
        {"GET", "/api/health", true},
        {"OPTIONS", "/api/anything", true},
        {"OPTIONS", "/index.html", false},
        {"POST", "/api/change-password", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_studio_route(c.method, c.target) != nullptr, c.found)
            << c.method << " " << c.target;
    }
}

TEST(StudioStats, HistoryJsonAndRingOrder) {
    StatsRing ring;
    EXPECT_EQ(stats_history_json(ring.snapshot()), R"({"points":[]})");
    for (std::uint64_t t = 1; t <= 400; ++t) ring.push({t, t, 0, 0, 0, 0, 1});
    const std::vector<StatsSample> samples = ring.snapshot();
    ASSERT_EQ(samples.size(), kStatsRingCapacity);
    EXPECT_EQ(samples.front().t, 101U);
    EXPECT_EQ(samples.back().t, 400U);
    EXPECT_EQ(stats_history_json({{7, 1, 2, 3, 4, 5, 6, 7250, 80, 9}}),
              R"({"points":[{"t":7,"q":1,"i":2,"s":3,"u":4,"d":5,"tc":6,"ms":7250,"runs":80}]})");
}

// Statements a second and their average time over the window, both from the times the samples
// were read: rows written and the other counters count for nothing, a COPY of many rows is one
// run, and the latency is that of the window's runs, not of the server's life.
TEST(StudioStats, RecentFigures) {
    auto at = [](std::uint64_t ms, std::uint64_t runs, std::uint64_t elapsed_us) {
        StatsSample sample;
        sample.ms = ms;
        sample.runs = runs;
        sample.elapsed_us = elapsed_us;
        sample.i = runs * 1000;  // rows: never counted
        return sample;
    };
    // A long run long ago, then quick ones.
    const std::vector<StatsSample> steady = {at(1'000, 10, 9'000'000), at(5'000, 20, 9'010'000),
                                             at(10'000, 40, 9'030'000), at(15'000, 100, 9'090'000)};
    struct Case {
        std::vector<StatsSample> samples;
        std::uint64_t window_ms;
        double rate;
        double latency_ms;
    };
    const Case cases[] = {
        {{}, 10'000, 0.0, 0.0},
        {{steady.back()}, 10'000, 0.0, 0.0},
        // From the sample at 5 s: the one at 1 s lies outside the window.
        {steady, 10'000, 80.0 / 10.0, 80'000.0 / 80.0 / 1000.0},
        {steady, 5'000, 60.0 / 5.0, 1.0},
        {steady, 100'000, 90.0 / 14.0, 90'000.0 / 90.0 / 1000.0},
        // Two samples 1 ms apart are a rate over 1 ms, not over when a reply arrived.
        {{at(2'000, 5, 0), at(2'001, 6, 100)}, 10'000, 1000.0, 0.1},
        // Counters that fell (a restore) give no negative figures.
        {{at(1'000, 50, 0), at(2'000, 10, 0)}, 10'000, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const RecentFigures figures = recent_figures(c.samples, c.window_ms);
        EXPECT_DOUBLE_EQ(figures.statements_per_second, c.rate)
            << c.samples.size() << " samples, window " << c.window_ms;
        EXPECT_DOUBLE_EQ(figures.average_latency_ms, c.latency_ms)
            << c.samples.size() << " samples, window " << c.window_ms;
    }
}

TEST(StudioServer, PortOccupantFromSs) {
    EXPECT_EQ(port_occupant_from_ss(
                  "LISTEN 0 128 0.0.0.0:8081 0.0.0.0:* users:((\"nginx\",pid=1,fd=6))\n"),
              "nginx");
    EXPECT_EQ(port_occupant_from_ss("State Recv-Q\n"), "unknown");
}

}  // namespace
}  // namespace qorkiv
