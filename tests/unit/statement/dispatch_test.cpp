// The dispatch order: which statement group takes a statement, first match winning.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "state/engine.h"
#include "statement/ddl_dml_dispatch.h"
#include "statement/dispatch_table.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

// Checks which statement group a text is routed to, without running it, through two lookups:
// statement_group for the whole dispatch order and ddl_dml_group for schema and row statements.
// Table rows pair a text with the name of the group that must take it, and a loop asks the lookup
// and compares the names. Two further tests look at the edges of this routing: how execute_sql
// words its refusal of a text it does not recognise, and which texts have the shape of CREATE
// TABLE ... AS SELECT.
struct GroupCase {
    // Both fields only view their characters. String literals live as long as the program, but a
    // case built from a temporary std::string would be left with a dangling view.
    std::string_view statement;
    // Compared whole with the name the lookup returns, so renaming a group means changing its rows
    // here too.
    std::string_view group;
};

TEST(StatementDispatch, FirstMatchingGroupTakesTheStatement) {
    // Near misses sit side by side because order decides them: CREATE DATABASE LINK also starts
    // with CREATE DATABASE, so the link group must get its chance first. A new group needs a row
    // for its own text and one for the shorter form it overlaps. FROBNICATE x also lands in
    // "modifying statement", so that name does not mean the text is valid SQL.
    const GroupCase cases[] = {
        // Query routes take everything that starts with their word, blank or not.
        {"SELECT 1", "select"},
        {"SELECT*FROM t", "select"},
        {"SELECTX", "select"},
        {"WITH x AS (SELECT 1) SELECT * FROM x", "with"},
        {"WITHX", "modifying statement"},
        {"EXPLAIN SELECT 1", "explain"},
        {"EXPLAIN", "modifying statement"},
        {"EXECUTE q(1)", "execute prepared"},
        {"EXECUTE IMMEDIATE 'DELETE FROM t'", "execute immediate"},
        // A package call found anywhere wins over the statement's own kind...
        {"INSERT INTO t VALUES (DBMS_LOB.GETLENGTH('abc'))", "dbms_lob.getlength"},
        {"CALL DBMS_OUTPUT.PUT_LINE('x')", "dbms_output.put_line"},
        {"CALL DBMS_LOB.WRITE(1, 1, 1, 'x')", "dbms_lob.write"},
        // ...and a row-security call is taken whole even when written as a block...
        {"BEGIN DBMS_RLS.ADD_POLICY(object_name => 't'); END", "dbms_rls"},
        // ...but other blocks reach their package calls statement by statement.
        {"DECLARE x INT; BEGIN SODA.CREATE_COLLECTION('c'); END", "declare block"},
        {"DO $body$ BEGIN DBMS_LOB.WRITE(1, 1, 1, 'x'); END $body$", "do block"},
        // ...but never inside a literal, a comment or a stored body.
        {"SELECT * FROM t WHERE a = 'DBMS_LOB.READ('", "select"},
        {"INSERT INTO t VALUES ('DBMS_LOB.READ(1)')", "modifying statement"},
        {"UPDATE t SET a = 'SHOW ' /* DBMS_LOB.TRIM( */", "modifying statement"},
        {"CREATE PROCEDURE p AS BEGIN DBMS_LOB.WRITE(1, 1, 1, 'x'); END", "modifying statement"},
        {"CREATE FUNCTION f() RETURNS int AS $$ SELECT DBMS_LOB.READ(1) $$", "modifying statement"},
        {"INSERT INTO t VALUES ('version()', 'pg_user', 'V$SESSION')", "modifying statement"},
        // Overlapping words: the earlier or longer form wins.
        {"ALTER TABLE t MODIFY c SET INVISIBLE", "column visibility"},
        {"ALTER TABLE t SET UNUSED (c)", "unused columns"},
        {"ALTER TABLE t INMEMORY", "inmemory"},
        {"ALTER TABLE t ALTER COLUMN c SET ENCRYPTED", "set encrypted"},
        {"ALTER TABLE t ADD COLUMN c INT", "modifying statement"},
        {"SHOW MIGRATION", "show migration"},
        {"SHOW MIGRATION_ENABLED", "show migration"},
        {"SHOW MIGRATION_ENABLED x", "show"},
        {"SHOW TICKETS", "show tickets"},
        {"SHOW TICKETS WHERE STATUS=OPEN", "show tickets"},
        {"SHOW TICKET 3", "show ticket"},
        {"CLOSE TICKET 3", "close ticket"},
        {"CLOSE c1", "close"},
        {"OPEN TICKET customer=x", "create ticket"},
        {"OPEN c1", "open cursor"},
        {"CREATE USER MAPPING FOR u SERVER s", "create user mapping"},
        {"CREATE USER bob", "create user"},
        {"CREATE DATABASE LINK l CONNECT TO u IDENTIFIED BY p USING 'x'", "database link"},
        {"CREATE DATABASE sales", "create database"},
        {"CREATE MATERIALIZED VIEW LOG ON t", "materialized view log"},
        {"CREATE MATERIALIZED VIEW mv AS SELECT 1", "modifying statement"},
        {"CREATE MODEL TABLE m (INPUT TENSOR (2))", "create model table"},
        {"CREATE MODEL m", "create model"},
        {"INSERT TRAIN INTO m VALUES (1)", "insert train"},
        {"ROLLBACK TO SAVEPOINT a", "rollback to savepoint"},
        {"ROLLBACK TO a", "rollback to"},
        {"ROLLBACK", "rollback"},
        {"COMMIT WORK", "modifying statement"},
        {"RELEASE SAVEPOINT a", "release savepoint"},
        {"RELEASE SAVEPOINT", "release"},
        {"BEGIN WORK", "begin"},
        {"DO $$ BEGIN NULL; END $$", "do block"},
        {"DO LANGUAGE plpgsql", "modifying statement"},
        {"SET max_result_rows = 5", "settings"},
        {"SET KEY IDENTIFIED BY secret", "settings"},
        {"ALTER SYSTEM SET WALLET OPEN IDENTIFIED BY 'x'", "wallet open"},
        {"ADMIN ROTATE KEY", "rotate encryption key"},
        {"DBMS_STATS.GATHER_TABLE_STATS('HR', 'EMP')", "gather table stats"},
        {"DBMS_STATS.GATHER_TABLE_STATS", "modifying statement"},
        {"DBMS_LOB.INSTR", "modifying statement"},
        {"MATCH (a) RETURN a", "graph match"},
        {"MATCH (a)", "modifying statement"},
        {"PURGE DBA_RECYCLEBIN", "recycle bin"},
        {"PURGE DBA_RECYCLEBIN NOW", "modifying statement"},
        {"FLASHBACK TABLE t TO BEFORE DROP", "recycle bin"},
        {"FLASHBACK TABLE t TO TIMESTAMP x", "modifying statement"},
        {"\\l", "list databases"},
        {"FROBNICATE x", "modifying statement"},
    };
    // The lookup gets the engine as const, so one engine can serve all the rows.
    const Engine engine;
    for (const GroupCase& c : cases) {
        // EXPECT lets the loop go on after a mismatch, and the streamed statement tells which row
        // failed, since all rows share this one check.
        EXPECT_EQ(statement_group(engine, c.statement), c.group) << c.statement;
    }
}

TEST(StatementDispatch, SchemaAndRowStatementsInFirstMatchOrder) {
    // Letter case does not matter, as the lower-case rows show. A keyword inside quotes does not
    // count either: COPY t FROM 'a TO b' is a copy from, although TO appears in its text.
    const GroupCase cases[] = {
        {"create immutable table t (a int)", "create immutable table"},
        {"CREATE TEMPORARY TABLE t (a INT)", "create temporary table"},
        {"CREATE TEMP TABLE c AS SELECT 1 AS x", "create temp table"},
        {"CREATE TABLE t (a INT)", "create table"},
        {"CREATE OR REPLACE PACKAGE BODY p AS END", "create package body"},
        {"CREATE PACKAGE p AS END", "create package"},
        {"CREATE BITMAP INDEX i ON t (c)", "create index"},
        {"ALTER TABLE t ENABLE ROW LEVEL SECURITY", "enable row level security"},
        {"ALTER TABLE t NO FORCE ROW LEVEL SECURITY", "force row level security"},
        {"ALTER TABLE t DISABLE ROW LEVEL SECURITY", "disable row level security"},
        {"COPY t TO '/tmp/x.csv'", "copy to"},
        {"COPY t FROM '/tmp/x.csv'", "copy from"},
        {"COPY t", ""},
        {"COPY t FROM 'a TO b'", "copy from"},
        {"UPDATES x", "update"},
        {"CLUSTER", "cluster"},
        {"CLUSTERX", ""},
        {"DEMOTE", "demote"},
        {"DEMOTE NOW", ""},
        {"drop foreign table ft", "drop foreign table"},
        {"VALUES(1)", "values"},
    };
    const Engine engine;
    for (const GroupCase& c : cases) {
        EXPECT_EQ(ddl_dml_group(engine, c.statement), c.group) << c.statement;
    }
}

// A statement whose first word leads no statement is a syntax error there; one that begins as
// a statement does but that no group builds is refused with its first 200 bytes.
TEST(StatementDispatch, UnrecognisedStatementIsRefusedWithItsFirst200Bytes) {
    // Not const, unlike the engines above, because these texts go through execute_sql itself and
    // not just a lookup.
    Engine engine;
    const QueryResult typo = execute_sql(engine, "NOTHING at all");
    // Just the offending first word is quoted; "at all" does not appear in the message.
    EXPECT_EQ(typo.message, "syntax error at or near \"NOTHING\"");
    // 42601 is the SQLSTATE for a syntax error, which lets a client recognise the failure without
    // reading the message.
    EXPECT_EQ(typo.sqlstate, "42601");
    // "REASSIGN " is 9 bytes, and 9 + 190 = 199, so one byte is left before the limit of 200.
    const std::string head = "REASSIGN " + std::string(190, 'a');  // 199 bytes
    // In UTF-8 the accented letter takes two bytes, here bytes 200 and 201, so it lies across the
    // limit.
    const QueryResult cut = execute_sql(engine, head + "\u00e9" + std::string(50, 'b'));
    EXPECT_FALSE(cut.ok);
    // The cut steps back to 199 bytes. Cutting at exactly 200 would leave half a character and
    // make the message invalid UTF-8.
    EXPECT_EQ(cut.message, "Unsupported: " + head);  // the 2-byte character is not split
    // 9 + 191 = 200 bytes of plain ASCII, which fills the limit exactly.
    const std::string exact = "REASSIGN " + std::string(191, 'a');
    // 203 bytes go in and the first 200 come back, so a limit off by one in either direction fails
    // here.
    EXPECT_EQ(execute_sql(engine, exact + "bbb").message, "Unsupported: " + exact);
}

TEST(StatementDispatch, CreateTableAsSelectIsRecognisedByItsShape) {
    EXPECT_TRUE(is_create_table_as_select("CREATE TABLE T AS SELECT * FROM S"));
    EXPECT_TRUE(is_create_table_as_select("CREATE TABLE T AS (SELECT * FROM S)"));
    // IF NOT EXISTS stands between TABLE and the name, and must not be taken for the name itself.
    EXPECT_TRUE(is_create_table_as_select("CREATE TABLE IF NOT EXISTS T AS SELECT 1"));
    EXPECT_FALSE(is_create_table_as_select("CREATE TABLE T (A INT)"));
    // AS has to be a word of its own; ASX merely begins with it.
    EXPECT_FALSE(is_create_table_as_select("CREATE TABLE T ASX"));
    // A column list between the name and AS takes the text out of this shape, even though AS
    // SELECT follows.
    EXPECT_FALSE(is_create_table_as_select("CREATE TABLE T(A INT) AS SELECT 1"));
}

}  // namespace kivdb::test
