// The administration statements' replies: pluggable databases, database links and view logs,
// audit policies, FLASHBACK and the recycle bin, ORDS, realms and redaction, SODA and DBMS_LOB.
#include <gtest/gtest.h>

#include <algorithm>

#include "answer_steps.h"
#include "compat/link_target.h"
#include "compat/plsql_arg_list.h"

namespace kivdb::test {
namespace {

// Drives a fresh Engine through administration statements as SQL text, compares each reply, and
// then looks into the records the statements left in the engine's state. The steps of one table
// share an engine and run from top to bottom, so a reply often depends on what earlier steps
// created, opened or dropped, and moving a step changes the answers after it. A mismatch does not
// stop the table, so one wrong reply can bring others after it. Link targets and PL/SQL argument
// lists are checked without an engine, by calling their parsers directly.
TEST(AdminStatements, PluggableDatabases) {
    Engine engine;
    // Names fold to lower case, quoted ones too, so HR collides with hr and "Sales" becomes sales.
    // Without an ADMIN USER clause the account is the PDB's name plus _admin. A new PDB starts
    // closed: the switch to hr is refused until the second OPEN, which counts 2 because hr and
    // sales exist by then, while the first counted 0. DROP in turn needs hr closed again.
    const AnswerStep steps[] = {
        {"ALTER PLUGGABLE DATABASE all OPEN", "ALTER PLUGGABLE DATABASE — 0 PDB(s) opened"},
        {"CREATE PLUGGABLE DATABASE hr",
         "CREATE PLUGGABLE DATABASE — 'hr' created with admin 'hr_admin'"},
        {"CREATE PLUGGABLE DATABASE HR", "Pluggable database 'hr' already exists", false},
        {"CREATE PLUGGABLE DATABASE \"Sales\" ADMIN USER Boss IDENTIFIED BY x",
         "CREATE PLUGGABLE DATABASE — 'sales' created with admin 'boss'"},
        {"CREATE PLUGGABLE DATABASE", "CREATE PLUGGABLE DATABASE: missing name", false},
        {"ALTER SESSION SET CONTAINER = hr",
         "PDB 'hr' is not open — cannot switch to closed container", false},
        {"ALTER PLUGGABLE DATABASE all OPEN", "ALTER PLUGGABLE DATABASE — 2 PDB(s) opened"},
        {"ALTER SESSION SET CONTAINER = hr;", "Container set to HR"},
        {"ALTER SESSION SET CONTAINER = 'CDB$ROOT';", "Container set to CDB$ROOT"},
        {"ALTER SESSION SET CONTAINER = nowhere", "Container 'nowhere' does not exist", false},
        {"ALTER SESSION SET CONTAINER hr", "ALTER SESSION SET CONTAINER = container_name", false},
        {"DROP PLUGGABLE DATABASE hr",
         "PDB 'hr' must be closed before dropping (current: READ WRITE)", false},
        {"ALTER PLUGGABLE DATABASE hr SAVE STATE",
         "ALTER PLUGGABLE DATABASE: supported actions are OPEN, CLOSE, UNPLUG", false},
        {"ALTER PLUGGABLE DATABASE hr CLOSE IMMEDIATE",
         "ALTER PLUGGABLE DATABASE — 1 PDB(s) closed (IMMEDIATE)"},
        {"ALTER PLUGGABLE DATABASE nope CLOSE", "Pluggable database 'nope' does not exist", false},
        {"ALTER PLUGGABLE DATABASE sales UNPLUG INTO '/tmp/x.xml'",
         "ALTER PLUGGABLE DATABASE — 'sales' unplugged"},
        {"ALTER SESSION SET CONTAINER = sales", "Container set to SALES"},
        {"DROP PLUGGABLE DATABASE hr INCLUDING DATAFILES",
         "DROP PLUGGABLE DATABASE — 'hr' dropped"},
        {"DROP PLUGGABLE DATABASE hr", "Pluggable database 'hr' does not exist", false},
    };
    expect_answers(engine, steps);
    // The container is kept in upper case although the PDB itself is stored as sales.
    EXPECT_EQ(engine.current_container, "SALES");
    // The refused CREATE statements must have added nothing and hr is dropped, so sales alone is
    // left. The assertion also guards the index on the next line.
    ASSERT_EQ(engine.admin.pdbs.size(), 1U);
    // The id was given while hr still existed and stays 3 after hr is gone: a drop does not
    // renumber the PDBs that remain.
    EXPECT_EQ(engine.admin.pdbs[0].id, 3);
    // Compares exactly, so callers pass the name in the lower case it is stored in.
    const auto has_user = [&](std::string_view name) {
        return std::any_of(engine.users.begin(), engine.users.end(),
                           [&](const UserAccount& u) { return u.name == name; });
    };
    // hr_admin was made by creating hr and goes with it, while boss belongs to sales, which still
    // exists.
    EXPECT_FALSE(has_user("hr_admin"));
    EXPECT_TRUE(has_user("boss"));
    // Ids come from the count: after a drop the next PDB takes the dropped one's number again.
    run_steps_ok(engine, {"CREATE PLUGGABLE DATABASE c"});
    EXPECT_EQ(engine.admin.pdbs[1].id, 3);
}

// The user's own hr_admin exists before the PDB whose default admin has the same name. Dropping
// the PDB must not remove an account just because the names match.
TEST(AdminStatements, PdbDropKeepsAnAccountItDidNotMake) {
    Engine engine;
    run_steps_ok(engine,
                 {"CREATE USER hr_admin PASSWORD 'mine'", "CREATE PLUGGABLE DATABASE hr",
                  "DROP PLUGGABLE DATABASE hr", "CREATE PLUGGABLE DATABASE b ADMIN USER boss"});
    // Counting catches two failures at once: 0 would mean the drop took the account, 2 that
    // creating the PDB added a second one.
    EXPECT_EQ(std::count_if(engine.users.begin(), engine.users.end(),
                            [](const UserAccount& u) { return u.name == "hr_admin"; }),
              1);
    // The last statement created boss, and new accounts go to the end of the list; the name check
    // on the next line confirms that this is the right one.
    const UserAccount& boss = engine.users.back();
    EXPECT_EQ(boss.name, "boss");
    // The password is optional and is dereferenced below, so a missing one has to end the test
    // here. The statement gave no IDENTIFIED BY, yet a SCRAM verifier is expected and the account
    // may log in.
    ASSERT_TRUE(boss.password);
    EXPECT_TRUE(boss.password->starts_with("SCRAM-SHA-256$"));
    EXPECT_TRUE(boss.login);
}

TEST(AdminStatements, LinksViewLogsAndAuditPolicies) {
    Engine engine;
    // PUBLIC opens no second set of names, so a public link called remote collides with the
    // private one. View logs are keyed by the table, folded to lower case, which makes Emp and emp
    // the same. Dropping a link, log or policy a second time is an error, not a silent success.
    const AnswerStep steps[] = {
        {"CREATE DATABASE LINK Remote CONNECT TO Scott IDENTIFIED BY Tiger USING "
         "'//dbhost:5433/sales'",
         "CREATE DATABASE LINK"},
        {"CREATE PUBLIC DATABASE LINK remote", "Database link 'remote' already exists", false},
        {"CREATE DATABASE LINK", "CREATE DATABASE LINK: missing link name", false},
        {"CREATE DATABASE LINK public_hr USING 'orcl'", "CREATE DATABASE LINK"},
        {"DROP DATABASE LINK remote;", "DROP DATABASE LINK"},
        {"DROP DATABASE LINK remote;", "Database link 'remote' does not exist", false},
        {"CREATE MATERIALIZED VIEW LOG ON Emp WITH ROWID;", "CREATE MATERIALIZED VIEW LOG"},
        {"CREATE MATERIALIZED VIEW LOG ON emp", "Materialized view log already exists on 'emp'",
         false},
        {"CREATE MATERIALIZED VIEW LOG", "CREATE MATERIALIZED VIEW LOG ON table_name", false},
        {"DROP MATERIALIZED VIEW LOG ON emp;", "DROP MATERIALIZED VIEW LOG"},
        {"DROP MATERIALIZED VIEW LOG ON emp", "No materialized view log on table 'emp'", false},
        {"CREATE AUDIT POLICY Pol1 ACTIONS select, , insert", "CREATE AUDIT POLICY"},
        {"CREATE AUDIT POLICY pol1", "Audit policy 'pol1' already exists", false},
        {"CREATE AUDIT POLICY p ACTIONS SELECT, DELETE WHEN 'x = 1'", "CREATE AUDIT POLICY"},
        {"AUDIT POLICY missing", "Audit policy 'missing' does not exist", false},
        {"AUDIT POLICY", "AUDIT POLICY: missing policy name", false},
        {"AUDIT POLICY p BY hr, Scott", "AUDIT POLICY"},
        {"NOAUDIT POLICY p", "NOAUDIT POLICY"},
        {"DROP AUDIT POLICY pol1;", "DROP AUDIT POLICY"},
        {"DROP AUDIT POLICY pol1", "Audit policy 'pol1' does not exist", false},
    };
    expect_answers(engine, steps);
    ASSERT_EQ(engine.admin.db_links.count("_hr"), 1U);
    EXPECT_EQ(engine.admin.db_links["_hr"].host, "orcl");
    // A bare connect string names the host alone, so the port falls back to 15432.
    EXPECT_EQ(engine.admin.db_links["_hr"].port, 15432);
    // pol1 was dropped and the refused statements added nothing, so the policy p is at index 0.
    ASSERT_EQ(engine.admin.audit_policies.size(), 1U);
    const AuditPolicy& p = engine.admin.audit_policies[0];
    EXPECT_EQ(p.actions, (std::vector<std::string>{"SELECT", "DELETE"}));
    // The condition keeps the quotes it was written with, whereas action names are raised to upper
    // case and user names lowered.
    EXPECT_EQ(p.condition, std::optional<std::string>("'x = 1'"));
    EXPECT_EQ(p.users, (std::vector<std::string>{"hr", "scott"}));
    // NOAUDIT switches the policy off but keeps the record and the users that AUDIT POLICY ... BY
    // gave it.
    EXPECT_FALSE(p.enabled);
}

// Looks at the stored fields of a policy and a link that the test above drops before it could
// examine them. The empty item between the two commas is skipped, so the list has two actions and
// not three.
TEST(AdminStatements, AuditActionsKeepTheirOrder) {
    Engine engine;
    run_steps_ok(engine, {"CREATE AUDIT POLICY Pol1 ACTIONS select, , insert",
                          "CREATE DATABASE LINK Remote CONNECT TO Scott IDENTIFIED BY Tiger "
                          "USING '//dbhost:5433/sales'"});
    EXPECT_EQ(engine.admin.audit_policies[0].name, "pol1");
    EXPECT_EQ(engine.admin.audit_policies[0].actions,
              (std::vector<std::string>{"SELECT", "INSERT"}));
    // Indexing a map adds a default entry when the key is absent, so a link that was not stored
    // shows up as failed field comparisons and not as a crash.
    const DatabaseLink& link = engine.admin.db_links["remote"];
    EXPECT_EQ(link.user, "scott");
    EXPECT_EQ(link.host, "dbhost");
    EXPECT_EQ(link.port, 5433);
    EXPECT_EQ(link.database, "sales");
}

TEST(AdminStatements, LinkTargets) {
    struct Case {
        std::string_view connect;
        std::string_view host;
        std::uint16_t port;
        std::string_view database;
    };
    // The database is read only after a leading "//"; without it the port still counts but the
    // database stays kivdb. A port that is not a number, or is above 65535 such as 99999, falls
    // back to 15432 and the rest of the target is still used. In the last case the plus sign is
    // accepted and the database ends at the next slash, giving h, 7 and db.
    const Case cases[] = {
        {"//dbhost:5433/sales", "dbhost", 5433, "sales"},
        {"dbhost:5433/sales", "dbhost", 5433, "kivdb"},
        {"//dbhost/sales", "dbhost", 15432, "sales"},
        {"//dbhost:abc/sales", "dbhost", 15432, "sales"},
        {"//dbhost:99999/sales", "dbhost", 15432, "sales"},
        {"orcl", "orcl", 15432, "kivdb"},
        {"//h:+7/db//more", "h", 7, "db"},
    };
    for (const Case& c : cases) {
        const LinkTarget target = read_link_target(c.connect);
        // The connect string is added to each message because the loop goes on after a mismatch
        // and would not otherwise show which case failed.
        EXPECT_EQ(target.host, c.host) << c.connect;
        EXPECT_EQ(target.port, c.port) << c.connect;
        EXPECT_EQ(target.database, c.database) << c.connect;
    }
}

TEST(AdminStatements, PlsqlArgumentLists) {
    using Map = std::map<std::string, std::string>;
    // A positional argument is numbered by its place among all arguments, named ones included: in
    // "'emp', p_x => 1, 'z'" the last is arg2, not arg1. An empty item in the middle keeps its
    // place, but a trailing comma adds none. Commas inside quotes or parentheses do not split.
    // Outer quotes are removed while a doubled quote inside stays doubled. The first => separates
    // name from value, names fold to lower case, and the last of two equal names wins.
    const std::pair<std::string_view, Map> cases[] = {
        {"object_name => 'EMP', policy_name => 'p1'",
         {{"object_name", "EMP"}, {"policy_name", "p1"}}},
        {"P_SCHEMA => 'HR'", {{"p_schema", "HR"}}},
        {"'emp', p_x => 1, 'z'", {{"arg0", "emp"}, {"p_x", "1"}, {"arg2", "z"}}},
        {"a,,b", {{"arg0", "a"}, {"arg1", ""}, {"arg2", "b"}}},
        {"a,", {{"arg0", "a"}}},
        {"'a,b', c", {{"arg0", "a,b"}, {"arg1", "c"}}},
        {"f(1, 2), 3", {{"arg0", "f(1, 2)"}, {"arg1", "3"}}},
        {"p => 'O''Brien'", {{"p", "O''Brien"}}},
        {"a => b => c", {{"a", "b => c"}}},
        {"f(')'), x", {{"arg0", "f(')'), x"}}},
        {"n => 1, N => 2", {{"n", "2"}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_plsql_arg_list(text), expected) << text;
    }
}

TEST(AdminStatements, FlashbackAndRecycleBin) {
    Engine engine;
    // Leaves row 1 live and rows 2 and 3 deleted, which are the rows FLASHBACK can bring back.
    run_steps_ok(engine, {"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1), (2), (3)",
                          "DELETE FROM t WHERE id > 1"});
    // The first FLASHBACK revives both deleted rows; the second finds none left and still
    // succeeds, with 0. TO BEFORE DROP looks in the recycle bin instead, where a table that is
    // still live is not found. Both PURGE spellings give the same tag.
    const AnswerStep steps[] = {
        {"FLASHBACK TABLE t TO TIMESTAMP '2000-01-01'", "FLASHBACK — 2 rows restored in 't'"},
        {"FLASHBACK TABLE t TO SCN 12345", "FLASHBACK — 0 rows restored in 't'"},
        {"FLASHBACK TABLE t", "FLASHBACK: missing TO", false},
        {"FLASHBACK DATABASE TO TIMESTAMP x",
         "Unsupported FLASHBACK syntax. Use: FLASHBACK TABLE name TO TIMESTAMP 'date'", false},
        {"FLASHBACK TABLE nope TO SCN 1", "Table 'nope' not found", false},
        {"FLASHBACK TABLE t TO BEFORE DROP", "Table 't' not found in recycle bin", false},
        {"PURGE RECYCLEBIN", "PURGE RECYCLEBIN"},
        {"PURGE DBA_RECYCLEBIN", "PURGE RECYCLEBIN"},
    };
    expect_answers(engine, steps);
    // One row that stayed live plus the two revived ones: this checks the table itself and not
    // just the number in the reply.
    EXPECT_EQ(first_cell(engine, "SELECT count(*) FROM t"), "3");
}

TEST(AdminStatements, OrdsRealmsAndRedaction) {
    Engine engine;
    // ENABLE_OBJECT needs an existing table, so the same kind of call fails before CREATE TABLE
    // and works after it. ENABLE_SCHEMA takes its schema by position or by name and defaults to
    // public, but the realm calls read realm_name by name, so a bare 'hr' counts as missing. An
    // alias keeps its case in the path, while object names fold. A redaction policy is told apart
    // by object, policy and column. Dropping one twice succeeds, unlike deleting a realm twice.
    const AnswerStep steps[] = {
        {"ORDS.ENABLE_OBJECT(p_object => 'EMP')", "relation \"emp\" does not exist", false},
        {"CREATE TABLE emp (id INTEGER)", "CREATE TABLE"},
        {"CALL ORDS.ENABLE_SCHEMA(p_schema => 'HR')", "ORDS.ENABLE_SCHEMA — 'hr' REST-enabled"},
        {"ORDS.ENABLE_SCHEMA()", "ORDS.ENABLE_SCHEMA — 'public' REST-enabled"},
        {"ORDS.ENABLE_SCHEMA('HR', p_url_mapping_pattern => 'people')",
         "ORDS.ENABLE_SCHEMA — 'hr' REST-enabled"},
        {"ORDS.ENABLE_OBJECT(p_object => 'EMP')",
         "ORDS.ENABLE_OBJECT — 'emp' REST-enabled as /ords/emp"},
        {"ORDS.ENABLE_OBJECT(p_object => 'emp', p_alias => 'Staff')",
         "ORDS.ENABLE_OBJECT — 'emp' REST-enabled as /ords/Staff"},
        {"ORDS.ENABLE_OBJECT(p_alias => 'x')", "ORDS.ENABLE_OBJECT: p_object required", false},
        {"ORDS.ENABLE_OBJECT", "ORDS: missing parentheses", false},
        {"ORDS.ENABLE_OBJECT(", "ORDS: missing closing parenthesis", false},
        {"DBMS_MACADM.CREATE_REALM('hr')", "DBMS_MACADM.CREATE_REALM: realm_name required", false},
        {"DBMS_MACADM.CREATE_REALM(realm_name => 'HR Realm', enabled => 'N')",
         "DBMS_MACADM.CREATE_REALM"},
        {"DBMS_MACADM.CREATE_REALM(realm_name => 'hr realm')",
         "Vault realm 'hr realm' already exists", false},
        {"DBMS_MACADM.CREATE_REALM(realm_name => 'b', enabled => 'TRUE')",
         "DBMS_MACADM.CREATE_REALM"},
        {"DBMS_MACADM.DELETE_REALM(realm_name => 'b')", "DBMS_MACADM.DELETE_REALM"},
        {"DBMS_MACADM.DELETE_REALM(realm_name => 'b')", "Vault realm 'b' does not exist", false},
        {"DBMS_MACADM.DELETE_REALM()", "DBMS_MACADM.DELETE_REALM: realm_name required", false},
        {"DBMS_REDACT.ADD_POLICY(object_schema => 'HR', object_name => 'EMP', column_name => "
         "'SSN', policy_name => 'P1')",
         "DBMS_REDACT.ADD_POLICY"},
        {"DBMS_REDACT.ADD_POLICY(object_schema => 'HR', object_name => 'EMP', column_name => "
         "'SSN', policy_name => 'P1')",
         "Redaction policy 'emp.p1.ssn' already exists", false},
        {"DBMS_REDACT.ADD_POLICY(object_name => 'EMP')",
         "DBMS_REDACT: object_name and policy_name are required", false},
        {"DBMS_REDACT.DROP_POLICY(object_name => 'emp', policy_name => 'p1')",
         "DBMS_REDACT.DROP_POLICY"},
        {"DBMS_REDACT.DROP_POLICY(object_name => 'emp', policy_name => 'p1')",
         "DBMS_REDACT.DROP_POLICY"},
    };
    expect_answers(engine, steps);
    // Enabling hr a second time adds another entry and does not replace the first, hence three.
    // The first has the pattern derived from its name, /ords/hr/, and the third has the one passed
    // in, unchanged.
    ASSERT_EQ(engine.admin.ords_schemas.size(), 3U);
    EXPECT_EQ(engine.admin.ords_schemas[0].url_pattern, "/ords/hr/");
    EXPECT_EQ(engine.admin.ords_schemas[2].url_pattern, "people");
    // Realm b was deleted and the duplicate refused, so what remains is the realm created with
    // enabled => 'N', which must be stored as disabled.
    ASSERT_EQ(engine.admin.vault_realms.size(), 1U);
    EXPECT_FALSE(engine.admin.vault_realms[0].enabled);
    EXPECT_TRUE(engine.admin.redaction_policies.empty());
}

TEST(AdminStatements, SodaDocuments) {
    Engine engine;
    // The collection is created as Orders and reached as orders, since its name folds. A call with
    // too few arguments is answered with its own signature.
    const AnswerStep steps[] = {
        {"SODA.CREATE_COLLECTION('Orders')", "SODA collection 'orders' created"},
        {"SODA.INSERT_ONE('orders')", "SODA.INSERT_ONE(collection, document)", false},
        {"SODA.FIND_ONE('orders')", "SODA.FIND_ONE(collection, key)", false},
        {"SODA.CREATE_COLLECTION('')", "SODA.CREATE_COLLECTION: collection name required", false},
        {"SODA.CREATE_COLLECTION", "SODA: missing parentheses", false},
    };
    expect_answers(engine, steps);
    // The new key comes back in a row and not in the message, so this call cannot be an entry of
    // the table above.
    const QueryResult inserted =
        execute_sql(engine, "SODA.INSERT_ONE('orders', '{\"a\": \"it''s\"}')");
    ASSERT_TRUE(inserted.ok) << inserted.message;
    ASSERT_EQ(inserted.columns.size(), 1U);
    EXPECT_EQ(inserted.columns[0].name, "SODA.INSERT_ONE");
    EXPECT_EQ(inserted.rows[0][0], "0000000000000001");
    // The document comes back exactly as it stood between the outer quotes, with its doubled quote
    // still doubled, as in the argument list cases.
    EXPECT_EQ(first_cell(engine, "SODA.FIND_ONE('orders', '0000000000000001')"),
              "{\"a\": \"it''s\"}");
    // In a fresh engine the first temporary LOB has locator 1, as TemporaryLobs shows. It is 2
    // here, so the SODA statements above draw on the same counter.
    EXPECT_EQ(first_cell(engine, "DBMS_LOB.CREATETEMPORARY(l, TRUE)"), "2");
    EXPECT_FALSE(execute_sql(engine, "SODA.FIND_ONE('missing', 'x')").ok);
    EXPECT_TRUE(execute_sql(engine, "SODA.DROP_COLLECTION('orders')").ok);
}

TEST(AdminStatements, TemporaryLobs) {
    Engine engine;
    const QueryResult created = execute_sql(engine, "DBMS_LOB.CREATETEMPORARY(l, TRUE)");
    ASSERT_EQ(created.columns.size(), 1U);
    EXPECT_EQ(created.columns[0].name, "DBMS_LOB.CREATETEMPORARY — CLOB locator");
    EXPECT_EQ(created.rows[0][0], "1");
    // The second argument chooses the kind: this constant gives a BLOB, while TRUE gave a CLOB.
    // The call also creates locator 2, which the steps below write to, so it cannot be left out.
    EXPECT_EQ(
        execute_sql(engine, "DBMS_LOB.CREATETEMPORARY(l, DBMS_LOB.LOB_TYPE_BLOB)").columns[0].name,
        "DBMS_LOB.CREATETEMPORARY — BLOB locator");
    // Writes 5 bytes of the buffer at offset 3, counted from 1. The LOB was empty, so positions 1
    // and 2 are filled with zero bytes and the content becomes two zeros followed by abcde.
    const QueryResult written = execute_sql(engine, "DBMS_LOB.WRITE(1, 5, 3, 'abcdefgh')");
    EXPECT_EQ(written.message, "DBMS_LOB.WRITE");
    EXPECT_EQ(written.affected, 5U);
    // WRITEAPPEND with amount 0 appends the whole buffer. The huge offset is the largest 64-bit
    // value, so adding the length to it must not wrap round and pass the size check; the COPY to
    // offset 1073741825 is just past the limit. The argument count is checked before the locator:
    // WRITEAPPEND(9, 1) gets the signature although locator 9 does not exist. The refused calls
    // must leave the contents as they were, since the checks below build on them.
    const AnswerStep steps[] = {
        {"DBMS_LOB.WRITEAPPEND(2, 0, 'x,y')", "DBMS_LOB.WRITEAPPEND"},
        {"DBMS_LOB.WRITE(1, 1, 18446744073709551615, 'a')",
         "DBMS_LOB.WRITE: a LOB cannot grow past 1073741824 bytes", false},
        {"DBMS_LOB.WRITE(1, 5, 3)", "DBMS_LOB.WRITE(lob_loc, amount, offset, buffer)", false},
        {"DBMS_LOB.WRITEAPPEND 1", "DBMS_LOB.WRITE: missing parentheses", false},
        {"CALL DBMS_LOB.WRITEAPPEND(9, 1, 'a')", "DBMS_LOB.WRITEAPPEND: locator 9 not found",
         false},
        {"DBMS_LOB.WRITEAPPEND(9, 1)", "DBMS_LOB.WRITEAPPEND(lob_loc, amount, buffer)", false},
        {"DBMS_LOB.READ(1, 2", "DBMS_LOB.READ: missing closing parenthesis", false},
        {"DBMS_LOB.READ(1, 2)", "DBMS_LOB.READ(lob_loc, amount, offset[, buffer])", false},
        {"DBMS_LOB.READ(-1, 2, 1)", "DBMS_LOB.READ: locator 0 not found", false},
        {"DBMS_LOB.ERASE(1, 2)", "DBMS_LOB.ERASE(lob_loc, amount, offset)", false},
        {"DBMS_LOB.TRIM(1)", "DBMS_LOB.TRIM(lob_loc, newlen)", false},
        {"DBMS_LOB.COMPARE(1)", "DBMS_LOB.COMPARE(lob_loc1, lob_loc2[, amount, offset1, offset2])",
         false},
        {"DBMS_LOB.COMPARE(1, 7)", "DBMS_LOB.COMPARE: locator 7 not found", false},
        {"DBMS_LOB.COPY(2, 1, 3)",
         "DBMS_LOB.COPY(dest_lob, src_lob, amount, dest_offset[, src_offset])", false},
        {"DBMS_LOB.COPY(2, 7, 3, 1)", "DBMS_LOB.COPY: source locator 7 not found", false},
        {"DBMS_LOB.COPY(7, 1, 3, 1)", "DBMS_LOB.COPY: dest locator 7 not found", false},
        {"DBMS_LOB.COPY(1, 1, 1, 1073741825)",
         "DBMS_LOB.COPY: a LOB cannot grow past 1073741824 bytes", false},
        {"DBMS_LOB.FREETEMPORARY(x)", "DBMS_LOB.FREETEMPORARY: invalid locator 'x'", false},
        {"DBMS_LOB.FREETEMPORARY(", "DBMS_LOB.FREETEMPORARY: missing closing parenthesis", false},
        {"DBMS_LOB.CREATETEMPORARY", "DBMS_LOB.CREATETEMPORARY: missing parentheses", false},
    };
    expect_answers(engine, steps);
    // The explicit length is needed because a string built from the bare literal would end at its
    // first zero byte.
    EXPECT_EQ(engine.temp_lobs.contents[1], std::string("\0\0abcde", 7));
    EXPECT_EQ(engine.temp_lobs.contents[2], "x,y");
    // Amount 3 from offset 4: position 3 holds a, so positions 4 to 6 hold bcd.
    EXPECT_EQ(first_cell(engine, "DBMS_LOB.READ(1, 3, 4)"), "bcd");
    // The amount is cut to the buffer's 2 bytes. They replace the two leading zeros, and the
    // content is now ababcde.
    EXPECT_EQ(execute_sql(engine, "DBMS_LOB.WRITE(1, 100, 1, 'ab')").affected, 2U);
    EXPECT_EQ(first_cell(engine, "DBMS_LOB.READ(2, 10, 50)"), "");
    // Erasing overwrites with zero bytes and does not close the gap: one byte at offset 2, the
    // comma, is cleared and the length stays 3.
    EXPECT_EQ(execute_sql(engine, "DBMS_LOB.ERASE(2, 1, 2)").affected, 1U);
    EXPECT_EQ(engine.temp_lobs.contents[2], std::string("x\0y", 3));
    // A new length beyond the end is accepted but does not extend the LOB.
    EXPECT_TRUE(execute_sql(engine, "DBMS_LOB.TRIM(2, 10)").ok);
    EXPECT_EQ(engine.temp_lobs.contents[2].size(), 3U);
    EXPECT_TRUE(execute_sql(engine, "DBMS_LOB.TRIM(2, 1)").ok);
    // Source and destination are the same LOB and the source offset defaults to 1. The first three
    // bytes of ababcde, aba, go to positions 3 to 5, which gives ab, aba, de.
    EXPECT_EQ(execute_sql(engine, "DBMS_LOB.COPY(1, 1, 3, 3)").affected, 3U);
    EXPECT_EQ(engine.temp_lobs.contents[1], "ababade");
    // The numbers continue from the two LOBs above, so these are 3 and 4. Later calls use the
    // number and not the names a and b.
    run_steps_ok(engine,
                 {"DBMS_LOB.CREATETEMPORARY(a, TRUE)", "DBMS_LOB.CREATETEMPORARY(b, TRUE)",
                  "DBMS_LOB.WRITEAPPEND(3, 3, 'abc')", "DBMS_LOB.WRITEAPPEND(4, 3, 'abd')"});
    // The contents abc and abd differ in the third byte, where c is below d. With amount 2 only ab
    // is compared on both sides, so the next answer is 0.
    EXPECT_EQ(first_cell(engine, "DBMS_LOB.COMPARE(3, 4)"), "-1");
    EXPECT_EQ(first_cell(engine, "DBMS_LOB.COMPARE(3, 4, 2)"), "0");
    run_steps_ok(engine, {"DBMS_LOB.TRIM(4, 2)"});
    // Locator 4 now holds ab, a prefix of abc, and the longer content counts as greater.
    EXPECT_EQ(first_cell(engine, "DBMS_LOB.COMPARE(3, 4)"), "1");
    run_steps_ok(engine, {"DBMS_LOB.FREETEMPORARY(4)"});
    // A freed locator is gone, so freeing it again is refused.
    EXPECT_EQ(execute_sql(engine, "DBMS_LOB.FREETEMPORARY(4)").message,
              "DBMS_LOB.FREETEMPORARY: locator 4 not found");
}

}  // namespace
}  // namespace kivdb::test
