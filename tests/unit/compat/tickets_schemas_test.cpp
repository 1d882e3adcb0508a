// The ticket tracker's key=value reader and statements, schemas, tablespaces and the ANALYZE
// statistics.
#include <gtest/gtest.h>

#include "answer_steps.h"
#include "compat/assignment_map.h"
#include "compat/table_statistics.h"
#include "compat/ticket_text.h"

namespace kivdb::test {
namespace {

using Map = std::map<std::string, std::string>;

// Most tests here run SQL text against a fresh Engine and then look into the engine's own lists to
// see what the statements left there. State carries over from step to step, so the ids, positions
// and counts checked at the end depend on the whole sequence, and adding or moving a step shifts
// them. The key=value reader, the status filter and the statistics calculation are also called
// directly, where the exact return value matters.
TEST(AssignmentMap, ReadsPairsAsUsersWriteThem) {
    // Keys come back in lower case and the last duplicate wins, so "A=1 a=2" leaves only a=2. Text
    // without an equals sign gives no entry, an unclosed quote runs to the end, and a comma after
    // a bare value stays in it. The wide blank U+3000 separates pairs like an ordinary one.
    const std::pair<std::string_view, Map> cases[] = {
        {"", {}},
        {" \t ", {}},
        {"no equals sign", {}},
        {"a=1 b", {{"a", "1"}}},
        {"A=1 a=2", {{"a", "2"}}},
        {"subject='Disk full", {{"subject", "Disk full"}}},
        {"note=", {{"note", ""}}},
        {"PRIORITY=High", {{"priority", "High"}}},
        {"site='North, Bay 2'", {{"site", "North, Bay 2"}}},
        {"note='it''s' site=X", {{"note", "it"}, {"'s' site", "X"}}},
        {"customer = 'Acme'\u3000priority=high,", {{"customer", "Acme"}, {"priority", "high,"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_assignment_map(text), expected) << text;
    }
    // By default the second quote ends the value, so the rest of the text becomes the odd key "'s'
    // site" above. Escape mode reads the doubled quote as one apostrophe and goes on.
    EXPECT_EQ(parse_assignment_map("note='it''s' site=X", DoubledQuote::Escape),
              (Map{{"note", "it's"}, {"site", "X"}}));
}

TEST(Tickets, CreateUpdateCloseAndTheirRefusals) {
    Engine engine;
    // A refused CREATE uses up no id, which is why the third statement gets ticket 2. Ids may
    // carry a plus sign, and 18446744073709551616 is one more than 64 unsigned bits can hold, so
    // it is refused as invalid and not as missing.
    const AnswerStep steps[] = {
        {"CREATE TICKET customer='Acme' subject='No power'", "TICKET 1 CREATED"},
        {"CREATE TICKET customer='Acme'", "CREATE TICKET: customer and subject are required",
         false},
        {"OPEN TICKET customer='B' subject='S' priority=high category=hw billable=TRUE",
         "TICKET 2 CREATED"},
        {"UPDATE TICKET 1 status=resolved", "UPDATE TICKET"},
        {"UPDATE TICKET 1 SET status=open hours_spent=abc", "UPDATE TICKET"},
        {"UPDATE TICKET 1", "UPDATE TICKET: missing SET clause", false},
        {"UPDATE TICKET x SET status=open", "UPDATE TICKET: invalid ticket ID", false},
        {"UPDATE TICKET 99 SET status=open", "Ticket 99 not found", false},
        {"UPDATE TICKET +2 SET hours_spent=2.25 visit_date=tomorrow", "UPDATE TICKET"},
        {"CLOSE TICKET 2 visit_notes='Replaced fan' hours_spent=2.5", "CLOSE TICKET"},
        {"CLOSE TICKET 18446744073709551616", "CLOSE TICKET: invalid ticket ID", false},
        {"SHOW TICKET abc", "SHOW TICKET: invalid ticket ID", false},
        {"SHOW TICKET 3", "Ticket 3 not found", false},
        {"SHOW TICKETS WHERE STATUS=", "SELECT 0"},
    };
    expect_answers(engine, steps);
    const std::vector<Ticket>& tickets = engine.tickets.tickets;
    ASSERT_EQ(tickets.size(), 2U);
    EXPECT_EQ(tickets[0].status, "OPEN");
    // Ticket 1 was resolved and then reopened; the resolution time survives the reopening.
    EXPECT_TRUE(tickets[0].resolved_at.has_value());
    // The unreadable "abc" leaves the hours at zero without refusing the update.
    EXPECT_EQ(tickets[0].hours_spent, 0.0);
    EXPECT_EQ(tickets[1].priority, "HIGH");
    EXPECT_EQ(tickets[1].category, "HW");
    EXPECT_FALSE(tickets[1].billable);
    EXPECT_EQ(tickets[1].status, "CLOSED");
    EXPECT_EQ(tickets[1].visit_notes, "Replaced fan");
    // CLOSE TICKET takes fields as well: its 2.5 replaces the 2.25 set by the update.
    EXPECT_EQ(tickets[1].hours_spent, 2.5);
    EXPECT_EQ(execute_sql(engine, "CREATE TICKET customer=c subject=s").message,
              "TICKET 3 CREATED");

    const QueryResult shown = execute_sql(engine, "SHOW TICKET +3");
    ASSERT_EQ(shown.message, "SELECT 17");
    ASSERT_EQ(shown.rows.size(), 17U);
    // Row 9 is the creation time, which depends on the clock, so it is read back and reused below.
    // Using it for Updated too checks that a new ticket carries the same time in both.
    const std::string created = shown.rows[9][1];
    // Only customer and subject were given, so the other rows pin the defaults and how an absent
    // date is shown.
    const std::vector<ResultRow> expected = {
        {"ID", "3"},
        {"Customer", "c"},
        {"Site", ""},
        {"Category", "BUG"},
        {"Priority", "MEDIUM"},
        {"Status", "OPEN"},
        {"Subject", "s"},
        {"Description", ""},
        {"Assigned To", "unassigned"},
        {"Created", created},
        {"Updated", created},
        {"Resolved", "—"},
        {"Visit Required", "NO"},
        {"Visit Date", "—"},
        {"Visit Notes", ""},
        {"Hours Spent", "0.0"},
        {"Billable", "YES"},
    };
    EXPECT_EQ(shown.rows, expected);
    EXPECT_EQ(created.size(), 19U);  // YYYY-MM-DD HH:MM:SS

    const QueryResult listed = execute_sql(engine, "SHOW TICKETS WHERE status = 'closed'");
    ASSERT_EQ(listed.columns.size(), 10U);
    // 1114 and 1700 are PostgreSQL's type OIDs for timestamp and numeric.
    EXPECT_EQ(listed.columns[7].oid, 1114);
    EXPECT_EQ(listed.columns[8].oid, 1700);
    ASSERT_EQ(listed.rows.size(), 1U);
    EXPECT_EQ(listed.rows[0][0], "2");
    EXPECT_EQ(listed.rows[0][8], "2.5");
    // The reopened ticket 1 and the new ticket 3 are open; ticket 2 is closed.
    EXPECT_EQ(execute_sql(engine, "SHOW TICKETS WHERE STATUS=OPEN").rows.size(), 2U);
}

TEST(Tickets, HoursShowOneDecimalTiesToEven) {
    Engine engine;
    run_steps_ok(engine,
                 {"CREATE TICKET customer=a subject=b", "UPDATE TICKET 1 SET hours_spent=2.25"});
    const QueryResult shown = execute_sql(engine, "SHOW TICKET 1");
    ASSERT_EQ(shown.rows.size(), 17U);
    // 2.25 is exact in binary, so this is a true tie: rounding to even gives 2.2, where rounding
    // half up would give 2.3.
    EXPECT_EQ(shown.rows[15][1], "2.2");
}

TEST(Tickets, StatusFilterReadsOneWord) {
    // No status condition gives nullopt, while an empty value gives an empty filter; the latter
    // matches no ticket, as the "SELECT 0" answer in the test above shows. A quoted value is cut
    // at its first blank.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"SHOW TICKETS", std::nullopt},
        {"SHOW TICKETS WHERE STATUS='RESOLVED'", "RESOLVED"},
        {"SHOW TICKETS WHERE STATUS = 'RESOLVED'", "RESOLVED"},
        {"SHOW TICKETS WHERE STATUS=RESOLVED", "RESOLVED"},
        {"SHOW TICKETS WHERE STATUS=", ""},
        {"SHOW TICKETS WHERE STATUS='ON HOLD'", "ON"},
        {"SHOW TICKETS WHERE PRIORITY='HIGH'", std::nullopt},
    };
    for (const auto& [upper, filter] : cases)
        EXPECT_EQ(ticket_status_filter(upper), filter) << upper;
}

TEST(Tickets, RecordStatementRestoresTheSameTicket) {
    // The values strain the quoting and number writing: an apostrophe, repeated blanks, a status
    // of two words, an empty date, and 0.1, which has no exact binary form.
    Ticket ticket;
    ticket.id = 4;
    ticket.customer = "O'Brien & Sons";
    ticket.subject = "it's  two  blanks";
    ticket.status = "ON HOLD";
    ticket.created_at = "2026-01-02 03:04:05";
    ticket.updated_at = "2026-01-03 03:04:05";
    ticket.visit_date = "";
    ticket.hours_spent = 0.1;
    ticket.billable = false;
    Engine engine;
    // Only while this flag is set does CREATE TICKET take the id and times written in the
    // statement.
    engine.replaying_log = true;
    ASSERT_TRUE(execute_sql(engine, ticket_record_statement(ticket)).ok);
    engine.replaying_log = false;
    ASSERT_EQ(engine.tickets.tickets.size(), 1U);
    const Ticket& back = engine.tickets.tickets[0];
    // Comparing the two statements compares at once every field that the statement writes.
    EXPECT_EQ(ticket_record_statement(back), ticket_record_statement(ticket));
    EXPECT_EQ(back.customer, ticket.customer);
    EXPECT_EQ(back.hours_spent, 0.1);
    EXPECT_FALSE(back.resolved_at.has_value());
    // Replaying id 4 moves the counter past it, so a later ticket cannot reuse the id.
    EXPECT_EQ(engine.tickets.next_ticket_id, 5U);
    // Outside replay the same text is an ordinary CREATE: the id and times are not taken.
    EXPECT_EQ(execute_sql(engine, ticket_record_statement(ticket)).message, "TICKET 5 CREATED");
}

TEST(Schemas, CreateDropAndTheTableHook) {
    Engine engine;
    const AnswerStep steps[] = {
        {"CREATE SCHEMA Sales", "CREATE SCHEMA"},
        {"CREATE SCHEMA sales", "Schema 'sales' already exists", false},
        // A quoted name keeps its case, as PostgreSQL keeps it: another schema.
        {"CREATE SCHEMA \"Sales\"", "CREATE SCHEMA"},
        {"CREATE SCHEMA IF NOT EXISTS \"Sales\"", "CREATE SCHEMA"},
        {"CREATE SCHEMA hr AUTHORIZATION Alice", "CREATE SCHEMA"},
        // Without a name the schema takes its owner's.
        {"CREATE SCHEMA AUTHORIZATION bob", "CREATE SCHEMA"},
        {"DROP SCHEMA public", "Cannot drop 'public' schema", false},
        {"DROP SCHEMA IF EXISTS public", "Cannot drop 'public' schema", false},
        {"DROP SCHEMA IF EXISTS nosuch", "DROP SCHEMA"},
        {"DROP SCHEMA nosuch", "Schema 'nosuch' not found", false},
        {"CREATE TABLE nosuch.t2 (id INTEGER)", "schema \"nosuch\" does not exist", false},
        {"CREATE TABLE sales.t (id INTEGER)", "CREATE TABLE"},
        {"DROP SCHEMA sales", "Schema 'sales' has tables — use CASCADE", false},
        {"DROP SCHEMA sales RESTRICT", "Schema 'sales' has tables — use CASCADE", false},
        {"SET SCHEMA hr", "SET"},
        {"DROP SCHEMA sales CASCADE", "DROP SCHEMA"},
        {"DROP SCHEMA hr", "DROP SCHEMA"},
    };
    expect_answers(engine, steps);
    // The refused CREATE TABLE must leave no table behind.
    EXPECT_FALSE(find_table_index(engine.store(), "t2"));
    EXPECT_FALSE(find_table_index(engine.store(), "t"));
    // Dropping hr while it was the current schema puts the session back in public.
    EXPECT_EQ(engine.current_schema, "public");
    // The drops close the gaps and keep the order of creation, and IF NOT EXISTS added no second
    // "Sales".
    ASSERT_EQ(engine.schemas.size(), 3U);
    EXPECT_EQ(engine.schemas[1].name, "Sales");
    EXPECT_EQ(engine.schemas[2].name, "bob");
    EXPECT_EQ(engine.schemas[2].owner, "bob");
}

TEST(Schemas, CascadeTakesOnlyTheSchemasOwnTables) {
    Engine engine;
    // The name t is used in s, dropped, and reused outside it, while u is renamed after its
    // creation. A cascade that went by remembered names would delete the new t or miss v.
    run_steps_ok(engine, {"CREATE SCHEMA s", "CREATE TABLE s.t (id INTEGER)", "DROP TABLE t",
                          "CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1)",
                          "CREATE TABLE s.u (id INTEGER)", "ALTER TABLE u RENAME TO v"});
    EXPECT_EQ(execute_sql(engine, "DROP SCHEMA s CASCADE").message, "DROP SCHEMA");
    EXPECT_EQ(first_cell(engine, "SELECT count(*) FROM t"), "1");
    EXPECT_FALSE(find_table_index(engine.store(), "v"));
    // A schema whose tables were all dropped goes without CASCADE.
    run_steps_ok(engine,
                 {"CREATE SCHEMA e", "CREATE TABLE e.solo (id INTEGER)", "DROP TABLE solo"});
    EXPECT_EQ(execute_sql(engine, "DROP SCHEMA e").message, "DROP SCHEMA");
}

TEST(Tablespaces, CreateAlterDrop) {
    Engine engine;
    const AnswerStep steps[] = {
        {"CREATE TABLESPACE users", "CREATE TABLESPACE"},
        {"create tablespace Users", "Tablespace 'USERS' exists", false},
        {"CREATE TABLESPACE ts DATAFILE '/u01/ts.dbf' SIZE 2g AUTOEXTEND ON", "CREATE TABLESPACE"},
        {"CREATE TABLESPACE k SIZE 512K", "CREATE TABLESPACE"},
        {"CREATE TABLESPACE m SIZE M DATAFILE /u01/m.dbf", "CREATE TABLESPACE"},
        {"CREATE TABLESPACE huge SIZE 18014398509481984G", "CREATE TABLESPACE"},
        {"ALTER TABLESPACE users ADD DATAFILE '/u01/b.dbf' SIZE 50M", "ALTER TABLESPACE"},
        {"ALTER TABLESPACE users ADD DATAFILE '/u01/c.dbf'", "ALTER TABLESPACE"},
        {"ALTER TABLESPACE users RESIZE 10G", "ALTER TABLESPACE"},
        {"ALTER TABLESPACE nosuch AUTOEXTEND ON", "Tablespace 'NOSUCH' not found", false},
        {"DROP TABLESPACE system", "Cannot drop SYSTEM tablespace", false},
        {"DROP TABLESPACE nosuch", "Tablespace 'NOSUCH' not found", false},
        {"DROP TABLESPACE k INCLUDING CONTENTS AND DATAFILES", "DROP TABLESPACE"},
    };
    expect_answers(engine, steps);
    const auto& spaces = engine.tablespaces;
    // One tablespace exists before the first step; of the five created here, K is dropped again.
    ASSERT_EQ(spaces.size(), 5U);
    EXPECT_EQ(spaces[1].data_file, "/var/lib/veltra/data/users.dbf");
    // The default 100 MB plus the 50M file make 150; the file added without SIZE counts for
    // nothing.
    EXPECT_EQ(spaces[1].size_mb, 150U);
    EXPECT_EQ(spaces[2].data_file, "/u01/ts.dbf");
    EXPECT_EQ(spaces[2].size_mb, 2048U);
    EXPECT_TRUE(spaces[2].autoextend);
    EXPECT_EQ(spaces[3].name, "M");
    // SIZE M has no digits and the path has no quotes, so size and file both fall back to the
    // defaults.
    EXPECT_EQ(spaces[3].size_mb, 100U);
    EXPECT_EQ(spaces[3].data_file, "/var/lib/veltra/data/m.dbf");
    // 18014398509481984 is 2^54, and times 1024 MB it reaches 2^64, which does not fit in 64 bits;
    // the default size is used.
    EXPECT_EQ(spaces[4].size_mb, 100U);
}

TEST(Statistics, ByteOrderNullsAndAverages) {
    TableStore store;
    ASSERT_TRUE(
        create_table_slot(store, "t", {"n", "s"}, {ValueType::Integer, ValueType::Text}, {}));
    store.rows[0].emplace_back(std::vector<Value>{Value::integer(9), Value::text_value("ab")},
                               true);
    store.rows[0].emplace_back(std::vector<Value>{Value::integer(10), Value::null()}, true);
    store.rows[0].emplace_back(std::vector<Value>{Value::integer(11), Value::text_value("ab")},
                               true);
    // The false flag marks a row that is not live. Counting it would make the row count 4, the
    // smallest number "1" and the distinct texts two.
    store.rows[0].emplace_back(std::vector<Value>{Value::integer(1), Value::text_value("zz")},
                               false);
    const TableStats stats = compute_table_stats(store.tables[0], store.rows[0], 7);
    EXPECT_EQ(stats.row_count, 3U);
    EXPECT_EQ(stats.analyzed_at, 7U);
    ASSERT_EQ(stats.column_stats.size(), 2U);
    // Values are compared as text, byte by byte, so "10" sorts before "11" and "9" comes last.
    EXPECT_EQ(stats.column_stats[0].min_text, "10");
    EXPECT_EQ(stats.column_stats[0].max_text, "9");
    const ColumnStats& s = stats.column_stats[1];
    EXPECT_EQ(s.distinct_count, 1U);
    EXPECT_EQ(s.null_count, 1U);
    // Nulls count as length zero but stay in the divisor: 4 bytes over 3 rows is 1 in whole
    // numbers, not 4 / 2 = 2.
    EXPECT_EQ(s.avg_len, 1U);
    // (1+8 + 2+8 + 2+8) + (2+8 + 2+8) over three rows.
    EXPECT_EQ(stats.avg_row_len, (9U + 10U + 10U + 10U + 10U) / 3U);

    ASSERT_TRUE(create_table_slot(store, "empty", {"c"}, {ValueType::Text}, {}));
    // With no rows the averages must come out as zero and not divide by the row count.
    const TableStats none = compute_table_stats(store.tables[1], store.rows[1], 0);
    EXPECT_EQ(none.row_count, 0U);
    EXPECT_EQ(none.avg_row_len, 0U);
    EXPECT_EQ(none.column_stats[0].min_text, "");
    EXPECT_EQ(none.column_stats[0].distinct_count, 0U);
}

TEST(Statistics, AnalyzeForms) {
    Engine engine;
    const AnswerStep steps[] = {
        {"ANALYZE", "ANALYZE"},
        {"CREATE TABLE emp (id INTEGER)", "CREATE TABLE"},
        {"ANALYZE TABLE hr.nosuch", "Table 'hr.nosuch' not found", false},
        {"ANALYZE TABLE Emp;", "ANALYZE"},
        {"CALL DBMS_STATS.GATHER_TABLE_STATS('HR', 'EMP')", "ANALYZE"},
        {"CALL DBMS_STATS.GATHER_SCHEMA_STATS('HR')", "ANALYZE"},
    };
    expect_answers(engine, steps);
    // Several statements analyze emp, in different letter case and with or without a schema, yet
    // it keeps a single entry.
    EXPECT_EQ(engine.features.table_stats.size(), 1U);
}

}  // namespace
}  // namespace kivdb::test
