// The pure parts of the console's feature, import, package, form, report and ticket routes.
#include <gtest/gtest.h>

#include <filesystem>

#include "../persistence/temp_dir.h"
#include "core/null_cell.h"
#include "migration/migration.h"
#include "studio/feature_commands.h"
#include "studio/feature_views.h"
#include "studio/machine_id.h"
#include "studio/migration_routes.h"
#include "studio/package_route.h"
#include "studio/report_routes.h"
#include "studio/schema_routes.h"
#include "studio/studio_routes.h"
#include "studio/support_tickets.h"

namespace qorkiv {
namespace {

// Each kind of field has its own rule. Identifiers, the password among them, are refused when they
// hold a quote, while text values have quotes doubled, so o'k becomes o''k. Numbers may come bare
// or as JSON strings and keep their spelling, so "05" stays 05, but ".5", "5." and "1--" are
// refused. An unknown target gives a harmless SELECT, not an error.
TEST(FeatureCommands, TranslateFieldsThroughTheirSanitisers) {
    // One character over the limit of 128 that the error message states.
    const std::string long_name(129, 'p');
    const struct {
        std::string_view target;
        std::string body;
        std::string sql;  // empty when refused
        // Compared only when sql is empty; rows that translate leave it empty.
        std::string error;
    } cases[] = {
        {"/api/pdb/open", R"({"name":"sales_1"})", "ALTER PLUGGABLE DATABASE sales_1 OPEN", ""},
        {"/api/pdb/open", R"({"name":"sales-1"})", "",
         "Invalid character '-' in identifier — only [a-zA-Z0-9_] allowed"},
        {"/api/pdb/open", R"({"name":"x; DROP TABLE t"})", "",
         "Invalid character ';' in identifier — only [a-zA-Z0-9_] allowed"},
        {"/api/pdb/create", R"({"name":"p","admin_user":"a","password":"se'cret"})", "",
         "Invalid character ''' in identifier — only [a-zA-Z0-9_] allowed"},
        {"/api/pdb/create", R"({"name":"p","admin_user":"a","password":")" + long_name + R"("})",
         "", "Identifier too long (max 128 chars)"},
        {"/api/pdb/create", R"({"name":"p","admin_user":"a","password":"s3"})",
         "CREATE PLUGGABLE DATABASE p ADMIN USER a IDENTIFIED BY s3", ""},
        {"/api/pdb/plug", R"({"name":"p","path":"/x"})", "CREATE PLUGGABLE DATABASE p USING '/x'",
         ""},
        // A missing field is named, never written as an empty literal.
        {"/api/queues/enqueue", R"({"queue":"q"})", "", "Missing 'payload' field"},
        {"/api/broker/kill-session", R"({})", "", "Missing 'sid' field"},
        {"/api/queues/enqueue", R"({"queue": "q", "payload": "say \"hi\" \\ o'k"})",
         R"(CALL DBMS_AQ.ENQUEUE('q', 'say "hi" \ o''k'))", ""},
        {"/api/broker/kill-session", R"({"sid": 21})", "ALTER SYSTEM KILL SESSION '21'", ""},
        {"/api/queues/create", R"({"name":"O'Brien"})",
         "CALL DBMS_AQADM.CREATE_QUEUE_TABLE('O''Brien', 'RAW')", ""},
        {"/api/cluster/add-node", R"({"host":"node1","port":5432})",
         "ALTER CLUSTER ADD NODE 'node1:5432'", ""},
        {"/api/cluster/add-node", R"({"host":"node1","port":"5432"})",
         "ALTER CLUSTER ADD NODE 'node1:5432'", ""},
        // A host is a name or an address; nothing in it can end the statement's quotes.
        {"/api/cluster/add-node", R"({"host":"10.0.0.5","port":"5432"})",
         "ALTER CLUSTER ADD NODE '10.0.0.5:5432'", ""},
        {"/api/cluster/add-node", R"({"host":"","port":"5432"})", "", "Empty host"},
        {"/api/cluster/add-node", R"({"host":"h9':1","port":"5432"})", "",
         "Invalid host 'h9':1': letters, digits, '.', '-' and '_' only"},
        {"/api/graph/shortest-path", R"({"from":"1","to":"5"})",
         "MATCH SHORTEST PATH (a)-[*]->(b) WHERE a.id=1 AND b.id=5", ""},
        {"/api/graph/shortest-path", R"({"from":"1 OR 1=1","to":"5"})", "",
         "Invalid character ' ' in numeric value"},
        {"/api/graph/query", R"({"query":"MATCH (a) RETURN a"})", "MATCH (a) RETURN a", ""},
        {"/api/graph/query", R"({})", "", "Missing 'query' field"},
        {"/api/graph/query", R"({"query":""})", "", "Empty graph query"},
        {"/api/graph/query", R"({"query":"  match (a)-[e]->(b) RETURN b"})",
         "  match (a)-[e]->(b) RETURN b", ""},
        // Nothing but one graph query runs.
        {"/api/graph/query", R"({"query":"DROP TABLE t"})", "",
         "graph query must begin with MATCH"},
        {"/api/graph/query", R"({"query":"MATCHES"})", "", "graph query must begin with MATCH"},
        {"/api/graph/query", R"({"query":"MATCH (a) RETURN a; DROP TABLE t"})", "",
         "graph query must be one statement"},
        // Numbers are well formed.
        {"/api/graph/shortest-path", R"({"from":"-1.5","to":"05"})",
         "MATCH SHORTEST PATH (a)-[*]->(b) WHERE a.id=-1.5 AND b.id=05", ""},
        {"/api/graph/shortest-path", R"({"from":"1--","to":"5"})", "",
         "Invalid numeric value '1--'"},
        {"/api/graph/shortest-path", R"({"from":"1","to":"1-2.3."})", "",
         "Invalid numeric value '1-2.3.'"},
        {"/api/graph/shortest-path", R"({"from":".5","to":"5"})", "", "Invalid numeric value '.5'"},
        {"/api/graph/shortest-path", R"({"from":"5.","to":"5"})", "", "Invalid numeric value '5.'"},
        {"/api/graph/shortest-path", R"({"from":"-","to":"5"})", "", "Invalid numeric value '-'"},
        {"/api/spatial/create-index", R"({"table":"shops","column":"loc"})",
         "CREATE SPATIAL INDEX idx_shops_geom ON shops (loc)", ""},
        // A value holding a placeholder's text stays a value.
        {"/api/resource-manager/mapping", R"({"user":"{group}","group":"g"})",
         "CALL DBMS_RESOURCE_MANAGER.SET_CONSUMER_GROUP_MAPPING('{group}', 'g')", ""},
        {"/api/cluster/rebalance", "", "ALTER SYSTEM REBALANCE CLUSTER", ""},
        {"/api/no/such", "", "SELECT 'unknown action' AS status", ""},
    };
    for (const auto& c : cases) {
        const kivdb::Result<std::string> sql = translate_feature_command(c.target, c.body);
        if (c.sql.empty()) {
            // A failed ASSERT ends the test at once, which keeps error() and the dereference below
            // from being used on a result of the other kind.
            ASSERT_FALSE(sql) << c.target << " " << c.body;
            EXPECT_EQ(sql.error(), c.error) << c.body;
        } else {
            ASSERT_TRUE(sql) << c.target << " " << c.body << ": " << sql.error();
            EXPECT_EQ(*sql, c.sql);
        }
    }
}

// Every command reads its fields as JSON: a body with blanks, new lines and escapes around every
// member (as Python's json.dumps or a person writes it) gives the statement the compact body gives.
TEST(FeatureCommands, CompactAndSpacedBodiesTranslateAlike) {
    // The union of the fields the commands read. A new command with a field missing from this list
    // fails with a "Missing" error below, so the field has to be added here; fields a command does
    // not use are ignored.
    constexpr std::string_view kFields[] = {
        "name", "admin_user", "password", "target", "source", "path", "table", "schema",
        "user", "group", "sid", "queue_table", "queue", "payload", "column", "distance",
        "from", "to", "query", "host", "port", "node_id"};
    // Picks a value each field's check accepts: a query has to begin with MATCH, the numeric
    // fields get 5, and the rest get a name such as "v_sid" that passes as an identifier, a host
    // or plain text.
    auto value = [](std::string_view field) -> std::string {
        if (field == "query") return R"("MATCH (a) RETURN a")";
        if (field == "distance" || field == "from" || field == "to" || field == "port") return "5";
        return "\"v_" + std::string(field) + "\"";
    };
    // The two strings start with one and two characters. The loop compares their sizes with 1 and
    // 2 to tell whether a member has been written already and a comma is due.
    std::string compact = "{", spaced = "{\n";
    for (const std::string_view field : kFields) {
        if (compact.size() > 1) compact += ',';
        compact += "\"" + std::string(field) + "\":" + value(field);
        // The first member comes out as a tab, then "name" :  "v_name"; later ones have a blank, a
        // comma, a new line and a tab in front. Blanks therefore stand on both sides of every
        // comma and colon.
        spaced += (spaced.size() > 2 ? " ,\n\t\"" : "\t\"") + std::string(field) + "\" :  " + value(field);
    }
    compact += "}";
    spaced += "\n}\n";
    // Runs over the module's own list of targets, so a command added there is covered without a
    // change to this loop.
    for (const std::string_view target : feature_command_targets()) {
        const kivdb::Result<std::string> from_compact = translate_feature_command(target, compact);
        const kivdb::Result<std::string> from_spaced = translate_feature_command(target, spaced);
        // Both translations must succeed first. Otherwise two equal failures could look like
        // agreement, or the comparison would read a value that is not there.
        ASSERT_TRUE(from_compact) << target << ": " << from_compact.error();
        ASSERT_TRUE(from_spaced) << target << ": " << from_spaced.error();
        EXPECT_EQ(*from_compact, *from_spaced) << target;
    }
}

// Binds the target lists to the route table: a command needs a POST route and a view a GET route,
// each leading to the shared handler. A target listed without a route would otherwise show up only
// as a failing request.
TEST(FeatureRoutes, EveryCommandAndViewHasItsRoute) {
    // The counts are fixed on purpose to the current lists, so adding or removing a command or
    // view means changing the number here as well.
    EXPECT_EQ(feature_command_targets().size(), 48U);
    EXPECT_EQ(feature_view_targets().size(), 27U);
    for (const std::string_view target : feature_command_targets()) {
        const StudioRoute* route = find_studio_route("POST", target);
        ASSERT_NE(route, nullptr) << target;
        // Comparing the handler, not just finding a route, catches a target that another route has
        // taken over.
        EXPECT_EQ(route->handler, &studio_feature_command) << target;
    }
    for (const std::string_view target : feature_view_targets()) {
        const StudioRoute* route = find_studio_route("GET", target);
        ASSERT_NE(route, nullptr) << target;
        EXPECT_EQ(route->handler, &studio_feature_view) << target;
    }
    EXPECT_EQ(feature_view_statement("/api/broker/sessions"), "SELECT * FROM V$SESSION");
    // An unknown view still gives a statement that can run, so callers get a one-cell result
    // instead of an empty string.
    EXPECT_EQ(feature_view_statement("/api/x"), "SELECT 'unknown' AS endpoint");
}

// Covers the column names and the cells separately, since both can hold quotes. The total is the
// number of rows: 2 in the first reply, 0 in the second.
TEST(FeatureViews, ReplyShapeEscapesCellsAndIgnoresFailure) {
    kivdb::QueryResult result;
    result.ok = true;
    result.has_rows = true;
    result.columns.push_back(kivdb::ResultColumn{"na\"me"});
    result.rows.push_back({"a\nb\t\"c\\"});
    // A null travels as a marker string inside an ordinary cell. It has to come out as a bare JSON
    // null, not as a quoted string.
    result.rows.push_back({std::string(kivdb::kNullCell)});
    EXPECT_EQ(feature_view_json("/api/pdb/list", result),
              R"({"ok":true,"endpoint":"/api/pdb/list","columns":["na\"me"],)"
              R"("rows":[["a\nb\t\"c\\"],[null]],"total":2})");
    // A failed query gives the same shape as an empty one, with ok still true, and the error text
    // does not appear in it.
    EXPECT_EQ(feature_view_json("/api/graph/list", kivdb::QueryResult::error("no such view")),
              R"({"ok":true,"endpoint":"/api/graph/list","columns":[],"rows":[],"total":0})");
}

// Source names are matched in any letter case and "pg" is a short form, but nothing is trimmed:
// "postgresql " with its trailing blank is refused, as are near misses such as "psql".
TEST(MigrationRoutes, SourcesAndTracePreviews) {
    EXPECT_EQ(import_source("POSTGRESQL"), ImportSource::Postgres);
    EXPECT_EQ(import_source("pg"), ImportSource::Postgres);
    EXPECT_EQ(import_source("MySQL"), ImportSource::Mysql);
    EXPECT_EQ(import_source("csv"), ImportSource::Csv);
    for (const std::string_view bad : {"psql", "postgresql ", "oracle", ""}) {
        EXPECT_FALSE(import_source(bad)) << bad;
    }
    // A cut never splits a character, and line ends become blanks.
    EXPECT_EQ(trace_preview("ab\xC3\xA9", 3), "ab");
    // Each control character turns into one blank, the carriage return and 0x01 included, so five
    // bytes in give five characters out.
    EXPECT_EQ(trace_preview("a\nb\r\x01", 80), "a b  ");
}

// The expected text uses the raw-string delimiter j because the SQL inside contains a closing
// parenthesis followed by a quote, which would end a plain raw string early.
TEST(MigrationRoutes, PreviewCountsKindsAndEscapesStatements) {
    kivdb::MigrationPlan plan;
    // The fields are the SQL, the table and the kind, in that order; the reply writes the kind
    // before the table.
    plan.statements = {{"CREATE TABLE t (s TEXT)", "t", "create_table"},
                       {"INSERT INTO t VALUES ('a\"b')", "t", "insert"},
                       {"INSERT INTO t VALUES ('c')", "t", "insert"},
                       {"SELECT setval('s', 3)", "s", "set_val"}};
    plan.tables = {{"t", {{"s", "TEXT"}}}};
    plan.warnings = {"w\\1"};
    // Set by hand: the preview copies this number and the warnings from the plan, whereas the
    // totals by kind are counted from the statements.
    plan.data_rows = 2;
    // The setval statement is in the total of 4 and in the list but in none of the four counts by
    // kind, which add up to 3.
    EXPECT_EQ(migration_preview_json(plan),
              R"j({"ok":true,"total_statements":4,"data_rows":2,"ignored":0,)j"
              R"j("tables":[{"name":"t","columns":[{"name":"s","type":"TEXT"}]}],)j"
              R"j("creates":1,"inserts":2,"alters":0,"sequences":0,"warnings":["w\\1"],)j"
              R"j("statements":[)j"
              R"j({"sql":"CREATE TABLE t (s TEXT)","kind":"create_table","table":"t"},)j"
              R"j({"sql":"INSERT INTO t VALUES ('a\"b')","kind":"insert","table":"t"},)j"
              R"j({"sql":"INSERT INTO t VALUES ('c')","kind":"insert","table":"t"},)j"
              R"j({"sql":"SELECT setval('s', 3)","kind":"set_val","table":"s"}]})j");
    // The errors come first, then the total, executed, succeeded and failed counts. The reply says
    // ok even with one failure; a caller has to look at "failed" and "errors".
    kivdb::MigrationReport report{{"[insert] t: boom"}, 3, 3, 2, 1};
    EXPECT_EQ(migration_report_json(report),
              R"({"ok":true,"total":3,"executed":3,"succeeded":2,"failed":1,)"
              R"("errors":["[insert] t: boom"]})");
}

// A switch follows true or false, given as a JSON boolean or as a string. Any other word leaves
// the option as it was, which shows with "yes" on include_schema: it stays true because that is
// its default.
TEST(PackageRoute, JsonAndStringBooleansSwitchAndOtherWordsKeepTheDefault) {
    // An empty body is accepted and gives the defaults, so the assertions on this object pin down
    // every default the route relies on.
    const kivdb::PackageOptions defaults = package_options("");
    EXPECT_EQ(defaults.product_name, "myapp");
    EXPECT_EQ(defaults.platform, "linux-generic");
    EXPECT_TRUE(defaults.include_schema && defaults.include_procedures && defaults.include_views);
    EXPECT_FALSE(defaults.include_seed_data);
    EXPECT_TRUE(package_options(R"({"include_schema":"yes"})").include_schema);
    EXPECT_FALSE(package_options(R"({"include_schema":"false"})").include_schema);
    EXPECT_FALSE(package_options(R"({"include_schema":false})").include_schema);
    EXPECT_TRUE(package_options(R"({"include_seed_data":true})").include_seed_data);
    EXPECT_TRUE(package_options(R"({"include_seed_data":"true"})").include_seed_data);
    // The product name is free text: blanks are kept, unlike in the identifiers of the feature
    // commands.
    EXPECT_EQ(package_options(R"({"product_name":"My Shop App"})").product_name, "My Shop App");
}

// Pins the input type for each listed column type, so a change to the mapping shows here. Types
// without a special input, such as Varchar and Json, use plain text.
TEST(SchemaRoutes, FormInputTypes) {
    using kivdb::ValueType;
    const std::pair<ValueType, std::string_view> cases[] = {
        {ValueType::Integer, "text"},
        {ValueType::BigInt, "number"},
        {ValueType::SmallInt, "number"},
        {ValueType::Serial, "number"},
        {ValueType::Numeric, "number"},
        {ValueType::Real, "number"},
        {ValueType::DoublePrecision, "text"},
        {ValueType::Boolean, "checkbox"},
        {ValueType::Date, "date"},
        {ValueType::Timestamp, "datetime-local"},
        {ValueType::Varchar, "text"},
        {ValueType::Json, "text"},
    };
    for (const auto& [type, input] : cases) EXPECT_EQ(form_input_type(type), input);
}

TEST(ReportRoutes, ListingShapes) {
    // A failed query, for instance because the reports table does not exist yet, lists no reports
    // instead of returning an error.
    EXPECT_EQ(reports_json(kivdb::QueryResult::error("relation does not exist")),
              R"({"reports":[]})");
    kivdb::QueryResult result;
    result.ok = true;
    // The first row has a null layout and the second has only one cell. These differ in the reply:
    // a null cell is written as null, while a missing cell gets its default, an empty query or the
    // layout "default".
    result.rows = {{"r'1", "SELECT \"x\"", std::string(kivdb::kNullCell)}, {"short"}};
    EXPECT_EQ(reports_json(result),
              R"({"reports":[{"name":"r'1","query_sql":"SELECT \"x\"","layout":null},)"
              R"({"name":"short","query_sql":"","layout":"default"}]})");
}

TEST(SupportTickets, NextNumberResponseTimesAndQuoting) {
    // Wraps one cell as the single row of a successful query for the highest ticket number so far,
    // and returns the number that would come next.
    const auto max_of = [](std::string cell) {
        kivdb::QueryResult result;
        result.ok = true;
        result.rows = {{std::move(cell)}};
        return next_ticket_number(result);
    };
    // A readable number gives its successor, so 7 gives 8, with or without a plus sign. Whatever
    // cannot be read as a number starts again at 1: the null of an empty table, a lone minus sign,
    // letters, or twenty digits that overflow.
    EXPECT_EQ(max_of("7"), 8);
    EXPECT_EQ(max_of("+7"), 8);
    EXPECT_EQ(max_of(std::string(kivdb::kNullCell)), 1);
    EXPECT_EQ(max_of("-"), 1);
    EXPECT_EQ(max_of("x1"), 1);
    EXPECT_EQ(max_of("99999999999999999999"), 1);
    // A failed query also gives 1, so the first ticket can be numbered before there is a table.
    EXPECT_EQ(next_ticket_number(kivdb::QueryResult::error("no table")), 1);

    EXPECT_EQ(support_response_time("enterprise"), "1 hour (24x7)");
    EXPECT_EQ(support_response_time("business"), "8 hours");
    EXPECT_EQ(support_response_time("standard"), "24 hours");
    // An empty or unlisted tier falls back to the best-effort time, the same answer "community"
    // gets.
    EXPECT_EQ(support_response_time(""), "48 hours (best effort)");
    EXPECT_EQ(support_response_time("community"), "48 hours (best effort)");

    // Only the subject and the diagnostics switch are set. The empty description and the 'medium'
    // priority expected below therefore come from the defaults of TicketRequest.
    TicketRequest ticket;
    ticket.subject = "Printer's jam";
    ticket.auto_diag = true;
    // The contact address, the support tier and the machine identifier, in that order. The tier
    // also decides the response time written into the statement.
    const InstallationIdentity identity{"", "community", "0123456789abcdef"};
    // The time is passed in instead of read from the clock, which makes the statement predictable.
    // It appears in two columns and once more in the diagnostics text.
    const std::string sql = ticket_insert_sql(3, ticket, identity, "2026-12-13 10:00:00");
    // The quote in the subject must be doubled or it would end the literal. The last value is the
    // diagnostics text, which repeats the tier, the machine identifier and the time.
    EXPECT_NE(sql.find("VALUES (3, '','community','Printer''s jam','','medium','open',"
                       "'48 hours (best effort)','2026-12-13 10:00:00','2026-12-13 10:00:00',"
                       "'1.4.0','0123456789abcdef','version=1.0.0|tier=community|"
                       "machine=0123456789abcdef|time=2026-12-13 10:00:00')"),
              std::string::npos)
        << sql;
}

// The host's identifier wins; without one, the data directory keeps one of its own, 0600, that
// a second request reads back rather than replaces.
TEST(SupportTickets, MachineIdentifier) {
    kivdb::test::TempDir dir;
    // This file does not exist yet, so the first call finds no host identifier and has to make one
    // of its own.
    const std::filesystem::path host = dir.path() / "host-machine-id";
    // The test never creates this directory; writing the identifier has to create it as well.
    const std::filesystem::path data = dir.path() / "data";
    const kivdb::Result<std::string> made = machine_identifier(host, data);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(is_machine_identifier(*made)) << *made;
    // The file holds the identifier and a line end, while the function returns it without the line
    // end.
    EXPECT_EQ(kivdb::test::slurp(data / ".machine_id"), *made + "\n");
    EXPECT_EQ(std::filesystem::status(data / ".machine_id").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The second call must give the same value, since a fresh identifier per request would make
    // one installation look like many.
    EXPECT_EQ(*machine_identifier(host, data), *made);
    // Now the host has an identifier and it takes precedence over the stored one. Its letters are
    // folded to lower case and the line end is dropped.
    kivdb::test::spill(host, "0123456789ABCDEF0123456789abcdef\n");
    EXPECT_EQ(*machine_identifier(host, data), "0123456789abcdef0123456789abcdef");
    // A host file with unusable content counts as none. The result is the identifier made at the
    // start, which shows that the host's value did not overwrite the stored one in between.
    kivdb::test::spill(host, "not an identifier\n");
    EXPECT_EQ(*machine_identifier(host, data), *made);

    // Only the three settings the identity is built from are filled in; the contact and the tier
    // are expected back unchanged.
    StudioContext context;
    context.data_dir = data.string();
    context.support_contact_email = "ops@example.com";
    context.support_tier = "enterprise";
    const InstallationIdentity identity = installation_identity(context);
    EXPECT_EQ(identity.contact_email, "ops@example.com");
    EXPECT_EQ(support_response_time(identity.support_tier), "1 hour (24x7)");
    // Only an upper bound is checked, since the identifier's value is not fixed by anything in
    // this test.
    EXPECT_LE(identity.machine_id.size(), kMachineIdChars);
}

}  // namespace
}  // namespace qorkiv
