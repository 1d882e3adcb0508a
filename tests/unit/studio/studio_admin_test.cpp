// The pure pieces of the console's administration routes: configuration rewrites, the audit
// filters and CSV, job names and intervals, role objects, names cut from targets, the backup
// history's order and name, and which route a prefixed target reaches.
#include <gtest/gtest.h>

#include "core/null_cell.h"
#include "studio/audit_routes.h"
#include "studio/backup_routes.h"
#include "studio/config_rewrite.h"
#include "studio/durability_routes.h"
#include "studio/route_helpers.h"
#include "studio/scheduler_routes.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_routes.h"
#include "studio/user_routes.h"

namespace qorkiv {
namespace {

TEST(StudioConfigRewrite, AdminPasswordDigest) {
    const struct {
        std::string_view text;
        std::string_view rewritten;
    } cases[] = {
        // An indented key with "=" is replaced; one without "=" stays; CR LF becomes LF.
        {"[security]\r\n  admin_password = \"x\"\r\nadmin_password_note\n",
         "[security]\nadmin_password_hash = D\nadmin_password_note\n"},
        {"port = 1", "port = 1\n\n[security]\nadmin_password_hash = D\n"},
        {"", "\n[security]\nadmin_password_hash = D\n"},
    };
    // A text without a final LF gets one before the blank line and the new section. An empty text
    // has no line to end, so its result starts with the blank line alone.
    for (const auto& c : cases) EXPECT_EQ(with_admin_password_hash(c.text, "D"), c.rewritten);
}

TEST(StudioConfigRewrite, ConcurrencyEngineInItsSectionOnly) {
    const struct {
        std::string_view text;
        std::string_view rewritten;
    } cases[] = {
        {"[server]\nport = 1\n", "[server]\nport = 1\n\n[performance]\nconcurrency_engine = \"x\""},
        // Only the [performance] section's key lines change; CR LF becomes LF, no final LF.
        {"[a]\r\nconcurrency_engine = \"t1000\"\r\n[performance]\r\n# c\r\n"
         "concurrency_engine = \"standard\"\r\nconcurrency_engine_x = 1\r\n",
         "[a]\nconcurrency_engine = \"t1000\"\n[performance]\n# c\nconcurrency_engine = \"x\"\n"
         "concurrency_engine = \"x\""},
        {"[performance]\nworkers = 2\n[other]\n",
         "[performance]\nconcurrency_engine = \"x\"\nworkers = 2\n[other]"},
        // The heading only inside another line: the key goes at the end.
        {"# see [performance] below\n", "# see [performance] below\nconcurrency_engine = \"x\""},
    };
    // The function puts the quotes around the value itself. A missing section is added at the end
    // after a blank line, and a section without the key gets it right under its heading. Unlike
    // the password rewrite, the result has no final LF.
    for (const auto& c : cases) EXPECT_EQ(with_concurrency_engine(c.text, "x"), c.rewritten);
}

TEST(StudioAudit, FiltersBecomeQuotedLiterals) {
    // "+" and %20 both become blanks, and a quote is doubled so that it stays inside its literal.
    // The limit parameter adds no condition.
    EXPECT_EQ(audit_trail_sql("/api/audit?user=o'brien&limit=5&from=a+b%20c&to=z"),
              "SELECT * FROM UNIFIED_AUDIT_TRAIL WHERE username = 'o''brien' AND "
              "event_timestamp >= 'a b c' AND event_timestamp <= 'z' ORDER BY event_timestamp "
              "DESC");
    // %27 stays as typed and does not become a quote.
    EXPECT_EQ(audit_trail_sql("/api/audit?user=o%27brien"),
              "SELECT * FROM UNIFIED_AUDIT_TRAIL WHERE username = 'o%27brien' ORDER BY "
              "event_timestamp DESC");
    EXPECT_EQ(audit_trail_sql("/api/audit"),
              "SELECT * FROM UNIFIED_AUDIT_TRAIL ORDER BY event_timestamp DESC");
    // A value one character over the 4,096 limit loses its own condition, while the action filter
    // beside it still applies.
    EXPECT_EQ(audit_trail_sql("/api/audit?user=" + std::string(4097, 'a') + "&action=x"),
              "SELECT * FROM UNIFIED_AUDIT_TRAIL WHERE action_name = 'x' ORDER BY "
              "event_timestamp DESC");
    // The export has no ORDER BY and writes the column in capitals. An empty value, a parameter
    // without "=" and the format add no condition.
    EXPECT_EQ(audit_export_sql("/api/audit/export?format=csv&user=bo'b&action=&x"),
              "SELECT * FROM UNIFIED_AUDIT_TRAIL WHERE USERNAME = 'bo''b'");
}

TEST(StudioAudit, CsvQuotesOnlyWhatNeedsIt) {
    kivdb::QueryResult result = kivdb::QueryResult::rowset(
        {{"a", 25, kivdb::ValueType::Text}, {"b", 25, kivdb::ValueType::Text}},
        {{"x,y", "say \"hi\""}, {"plain", std::string(kivdb::kNullCell)}});
    // A comma or a quote makes a field quoted, with inner quotes doubled; a null cell becomes an
    // empty field.
    EXPECT_EQ(audit_csv(result), "a,b\n\"x,y\",\"say \"\"hi\"\"\"\nplain,\n");
    // An error result gives an empty text, without even a header line.
    EXPECT_EQ(audit_csv(kivdb::QueryResult::error("no such relation")), "");
}

TEST(StudioAudit, PolicyActionsSplitAndTrimmed) {
    // The cells are name, action list and enabled flag. In the shorter row below, the missing flag
    // reads as false, and an empty list still yields one empty action, not an empty array.
    EXPECT_EQ(audit_policy_json({"p\"1", " SELECT ,INSERT , DELETE", "t"}),
              R"({"name":"p\"1","actions":["SELECT","INSERT","DELETE"],"enabled":true})");
    EXPECT_EQ(audit_policy_json({"p", ""}), R"({"name":"p","actions":[""],"enabled":false})");
}

// Job and policy names go into statements quoted, as typed or listed: the name reads back whole.
TEST(StudioScheduler, NamesAreQuotedAndIntervalsChecked) {
    const struct {
        std::string text;
        std::string quoted;  // empty: refused
    } cases[] = {
        {"night run", R"("night run")"},
        {"Night", R"("Night")"},
        {R"("Night Run")", R"("""Night Run""")"},
        {R"(a"b)", R"("a""b")"},
        {"x; DROP TABLE t", R"("x; DROP TABLE t")"},
        {"caf\xC3\x89", "\"caf\xC3\x89\""},
        {std::string(128, 'a'), "\"" + std::string(128, 'a') + "\""},
        {std::string(129, 'a'), ""},
        {"", ""},
    };
    // Quotes typed around a name belong to the name, so they are doubled inside the added pair and
    // case is kept. The length limit counts the typed name without the added quotes: 128 passes,
    // 129 is refused.
    for (const auto& c : cases) {
        const kivdb::Result<std::string> quoted = quoted_sql_name(c.text);
        // A refusal is turned into an empty string so that it can share the column with the
        // accepted names; no accepted name can be empty, since it has at least its quotes.
        EXPECT_EQ(quoted ? *quoted : "", c.quoted) << c.text;
    }
    // An escape that is cut short or has no hex digits stays as typed instead of failing the whole
    // name.
    EXPECT_EQ(percent_decoded("night%20run%2"), "night run%2");
    EXPECT_EQ(percent_decoded("%22a%22%zz"), "\"a\"%zz");
    // The check looks at which characters occur, not at whether the schedule makes sense: words,
    // stars, slashes, commas, dashes and blanks pass, and so does an empty interval. A semicolon
    // or a quote is refused.
    EXPECT_TRUE(is_valid_job_interval("*/5 1,2 3-4 * HOURLY_x"));
    EXPECT_TRUE(is_valid_job_interval(""));
    EXPECT_FALSE(is_valid_job_interval("1;DROP"));
    EXPECT_FALSE(is_valid_job_interval("'x'"));
}

// A switch is a JSON boolean or the same word; anything else is refused, not read as a default.
TEST(StudioJson, FlagsReadJsonBooleans) {
    // There are three outcomes to keep apart: a value, no value (the field is absent or null) and
    // a refusal. The number 0 and the text "1" count as switches too.
    const struct {
        std::string body;
        std::optional<bool> flag;
        bool refused;
    } cases[] = {
        {R"({"on":false})", false, false},       {R"({"on":true})", true, false},
        {R"({"on":"false"})", false, false},     {R"({"on":"true"})", true, false},
        {R"({"on":0})", false, false},           {R"({"on":"1"})", true, false},
        {R"({"on":null})", std::nullopt, false}, {R"({})", std::nullopt, false},
        {R"({"on":"no"})", std::nullopt, true},  {R"({"on":[]})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const kivdb::Result<std::optional<bool>> flag = json_body_flag(c.body, "on");
        // Here flag is a result wrapped around an optional. Negating it asks whether the reading
        // was refused; the optional inside may only be looked at when it was not.
        EXPECT_EQ(!flag, c.refused) << c.body;
        if (flag) {
            EXPECT_EQ(*flag, c.flag) << c.body;
        }
    }
    // A false that was sent must win over a default of true, or the switch could never be turned
    // off.
    EXPECT_FALSE(json_body_switch(R"({"on":false})", "on", true));
    EXPECT_TRUE(json_body_switch(R"({"on":"maybe"})", "on", true));
}

TEST(StudioUsers, RoleObjectsAndNamesFromTargets) {
    // The cells run in the order name, superuser, login, create database, create role, valid
    // until. The last is null here and shows as an empty text.
    const kivdb::ResultRow bob = {"bo\"b", "f", "t", "f", "t", std::string(kivdb::kNullCell)};
    EXPECT_EQ(role_json(bob, RoleShape::Full),
              R"({"name":"bo\"b","superuser":false,"can_login":true,"can_create_db":false,)"
              R"("can_create_role":true,"valid_until":"","type":"User","status":"OPEN"})");
    // A row may be shorter than the full set: missing cells read as false or empty, and "true"
    // counts like "t". Without the login right the type is "Role", not "User".
    EXPECT_EQ(role_json({"r", "true"}, RoleShape::WithoutStatus),
              R"({"name":"r","superuser":true,"can_login":false,"can_create_db":false,)"
              R"("can_create_role":false,"valid_until":"","type":"Role"})");
    EXPECT_EQ(role_json(bob, RoleShape::Short),
              R"({"name":"bo\"b","superuser":false,"can_login":true})");

    // The name as the engine keeps it: percent-decoded, quotes and all.
    EXPECT_EQ(user_name_from_target("/api/users/\"bob\"/detail", "/detail"), "\"bob\"");
    // Nothing between the slashes is an empty name, which is a different answer from a target that
    // doesn't fit the pattern.
    EXPECT_EQ(user_name_from_target("/api/users//detail", "/detail"), "");
    EXPECT_EQ(user_name_from_target("/api/users/o'x/privileges", "/privileges"), "o'x");
    EXPECT_EQ(user_name_from_target("/api/users/sales%20team/detail", "/detail"), "sales team");
    // An encoded slash becomes part of the name and does not split the path, and %25 is decoded
    // once, to a plain percent sign.
    EXPECT_EQ(user_name_from_target("/api/users/a%2Fb%25/detail", "/detail"), "a/b%");
    // The prefix "/api/users/" and the suffix need 11 + 7 = 18 characters, but this target has 17:
    // they would have to share a slash, so there is no name to cut out.
    EXPECT_EQ(user_name_from_target("/api/users/detail", "/detail"), std::nullopt);
    EXPECT_EQ(user_name_from_target("/api/users/bob/other", "/detail"), std::nullopt);
}

TEST(StudioSanitizers, QualifiedNamesPrivilegesAndWordLists) {
    EXPECT_EQ(*sanitize_qualified_identifier("hr.items"), "hr.items");
    // Each part around the dot must be there, so a trailing dot is refused.
    EXPECT_FALSE(sanitize_qualified_identifier("hr."));
    EXPECT_FALSE(sanitize_qualified_identifier("a b"));
    // Case doesn't matter, and a comma-separated list passes if each item is a table privilege.
    for (const char* privilege :
         {"SELECT", "all privileges", "Truncate", "SELECT, INSERT", "ALL"}) {
        EXPECT_TRUE(is_table_privilege(privilege)) << privilege;
    }
    // The whole text has to match: a trailing comma, a doubled blank or anything after the
    // privilege refuses it, as does a privilege that is not for tables.
    for (const char* privilege : {"", "EXECUTE", "SELECT,", "ALL  PRIVILEGES", "SELECT ON t",
                                  "SELECT; DROP TABLE t", "DBA"}) {
        EXPECT_FALSE(is_table_privilege(privilege)) << privilege;
    }
    // Only the shape is checked here, not whether the words are known, which is why "x_1" passes.
    // Empty items, doubled blanks and other punctuation fail in the list below.
    for (const char* words : {"ALL", "SELECT, CREATE TABLE", "login,logoff", "x_1"}) {
        EXPECT_TRUE(is_word_list(words)) << words;
    }
    for (const char* words : {"", "SELECT,", "a  b", "SELECT'", "a;b", "a.b", " , "}) {
        EXPECT_FALSE(is_word_list(words)) << words;
    }
}

TEST(StudioBackups, HistoryNewestNameFirstAndFileNames) {
    // This closes the whole response object, so both expected texts below end with it.
    constexpr std::string_view kNotRestored =
        R"("not_restored":["scheduled jobs and their run history","queues and queue tables",)"
        R"("data-pump jobs","replication processes","resource plans","restore points",)"
        R"("XA branches"]})";
    // Each entry is name, size and modification time, and the order is by name as plain text,
    // descending; the times play no part. "backup" sorts above "b_incr" because "a" is a higher
    // byte than "_", and a longer name comes before its own prefix. A name with both "_full" and
    // "_incr" counts as full.
    EXPECT_EQ(
        backup_history_json({{"backup_2026-01-01", 5, 7},
                             {"b_incr", 0, 0},
                             {"backup_2026-01-02_full_incr", 1, 2},
                             {"backup_2026-01-0", 0, 0}}),
        R"({"ok":true,"backups":[)"
        R"({"name":"backup_2026-01-02_full_incr","type":"Full","size":1,"modified":2,"status":"OK"},)"
        R"({"name":"backup_2026-01-01","type":"Full","size":5,"modified":7,"status":"OK"},)"
        R"({"name":"backup_2026-01-0","type":"Full","size":0,"modified":0,"status":"OK"},)"
        R"({"name":"b_incr","type":"Incremental","size":0,"modified":0,"status":"OK"}],)" +
            std::string(kNotRestored));
    EXPECT_EQ(backup_history_json({}), R"({"ok":true,"backups":[],)" + std::string(kNotRestored));
    // The stamp is 53 seconds before February begins in UTC, so a conversion to local time would
    // show another time in most zones. The time is joined with dashes instead of colons.
    EXPECT_EQ(backup_file_name(1738367947), "backup_2025-01-31_23-59-07.kivbak");
}

TEST(StudioRouteHelpers, NumberCells) {
    const struct {
        std::string_view cell;
        std::string_view json;
    } cases[] = {
        {"", "0"}, {"3600", "3600"}, {"-5", "-5"}, {"HOURLY", "\"HOURLY\""}, {"-", "\"-\""}};
    // An empty cell becomes 0 so that the JSON stays valid. A lone "-" has no digits, so it is
    // quoted as text like any other word.
    for (const auto& c : cases) EXPECT_EQ(json_number_cell(c.cell), c.json) << c.cell;
}

TEST(StudioRoutes, AdministrationPrefixes) {
    const struct {
        std::string_view method;
        std::string_view target;
        StudioHandler handler;
    } cases[] = {
        {"GET", "/api/users/list", studio_users_list},
        {"GET", "/api/users/list/detail", studio_user_detail},
        {"POST", "/api/users/bob/privileges", studio_user_privileges},
        {"GET", "/api/audit?user=alice", studio_audit_trail},
        {"GET", "/api/auditx", studio_audit_trail},
        {"GET", "/api/audit/export?format=csv", studio_audit_export},
        {"GET", "/api/audit/policies", studio_audit_policies},
        {"POST", "/api/audit/policies", studio_audit_policy_create},
        {"DELETE", "/api/scheduler/jobs/", studio_scheduler_delete},
        {"POST", "/api/scheduler/jobs", studio_scheduler_create},
        {"POST", "/api/backup", studio_create_backup},
        {"GET", "/api/concurrency", studio_concurrency},
    };
    // A fixed target wins over a pattern: "/api/users/list" is the listing, while
    // "/api/users/list/detail" is the detail of a user named "list". The method also decides, as
    // with the two handlers for the audit policies.
    for (const auto& c : cases) {
        const StudioRoute* route = find_studio_route(c.method, c.target);
        // The assertion stops the test here, because the next line reads through the pointer.
        ASSERT_NE(route, nullptr) << c.target;
        EXPECT_EQ(route->handler, c.handler) << c.method << " " << c.target;
    }
    const StudioRoute* policies = find_studio_route("GET", "/api/audit/policies?x=1");
    ASSERT_NE(policies, nullptr);
    // With a query the exact target no longer matches, yet the shorter "/api/audit" prefix must
    // not take the request. The test fixes only that, not which handler answers.
    EXPECT_NE(policies->handler, studio_audit_trail);
    // One letter short of the jobs prefix, so nothing matches and the result is null.
    EXPECT_EQ(find_studio_route("DELETE", "/api/scheduler/job"), nullptr);
}

}  // namespace
}  // namespace qorkiv
