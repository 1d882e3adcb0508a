// Tickets, schemas, the administration records and the feature DDL records last: replay and the
// re-log over a checkpoint give back every ticket with its id, fields and times, every schema with
// its owner and tables, PDBs, links, view logs, audit policies, realms and redaction policies as
// they were left, and the graphs, editions, spatial indexes, disk groups, sharded tables and
// in-memory marks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "answer_steps.h"
#include "compat/ticket_text.h"
#include "persistence/engine_persistence.h"

namespace kivdb::test {
namespace {

// Gives each test its own temporary directory and an engine that logs to it, and compares the
// state before a restart with the state after it. reopen() throws the engine away and builds a new
// one from the directory, and checkpoint() has the log rewritten from the present state. Most
// tests run some statements, checkpoint, run more and reopen, so recovery has to combine the
// checkpoint with the log after it; another checkpoint and reopen then checks that the recovered
// state is itself written out in full. Tickets and administration records are compared as lines of
// text.
class DurableRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kivdb_compat_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so it needs the writable buffer, and
        // dir_ can be set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        reopen();
    }
    void TearDown() override {
        // The engine goes first so that it no longer uses the directory when that is removed. The
        // error code overload keeps a failed removal from throwing out of the teardown.
        engine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // References and pointers into the old engine are dead after this call and must be taken
    // again.
    void reopen() {
        // The old engine is destroyed before the directory is attached again, so the new one can
        // know only what reached the files.
        engine_.reset();
        engine_ = std::make_unique<Engine>();
        ASSERT_TRUE(attach_persistence(*engine_, dir_));
    }
    void checkpoint() { ASSERT_TRUE(engine_->statement_log->checkpoint(*engine_)); }
    // Renders each ticket as the statement that records it, so one string comparison covers the
    // id, the fields and the times written there.
    std::vector<std::string> ticket_texts() const {
        std::vector<std::string> texts;
        for (const Ticket& t : engine_->tickets.tickets)
            texts.push_back(ticket_record_statement(t));
        return texts;
    }

    std::filesystem::path dir_;
    std::unique_ptr<Engine> engine_;
};

TEST_F(DurableRecords, TicketsKeepIdsFieldsAndTimes) {
    // The double space, the ampersand and, further down, the doubled quote check that values
    // survive being written as statement text and read again.
    run_steps_ok(*engine_,
                 {"CREATE TICKET customer='Neil & Co' subject='a  b' site=HQ",
                  "CREATE TICKET customer=B subject=S", "UPDATE TICKET 1 status=resolved"});
    // Ticket 1 is changed on both sides of this checkpoint and ticket 3 is created after it, so
    // the first reopen needs both sources.
    checkpoint();
    run_steps_ok(*engine_, {"CLOSE TICKET 2 visit_notes='it''s done' hours_spent=1.25",
                            "CREATE TICKET customer=C subject=T"});
    // Times written before the restart must come back as they were, not as replay time.
    engine_->tickets.tickets[0].created_at = "2001-02-03 04:05:06";
    // The assignment above changes memory alone. This update of the same ticket is what carries
    // the altered time into the log.
    run_steps_ok(*engine_, {"UPDATE TICKET 1 SET description=kept"});
    const std::vector<std::string> before = ticket_texts();
    reopen();
    EXPECT_EQ(ticket_texts(), before);
    EXPECT_EQ(engine_->tickets.tickets[0].created_at, "2001-02-03 04:05:06");
    checkpoint();
    reopen();
    EXPECT_EQ(ticket_texts(), before);
    // Three tickets exist, so the next id must be 4: the numbering is recovered along with the
    // tickets.
    EXPECT_EQ(execute_sql(*engine_, "CREATE TICKET customer=D subject=U").message,
              "TICKET 4 CREATED");
}

TEST_F(DurableRecords, SchemasAndTheirTablesLast) {
    run_steps_ok(*engine_, {"CREATE SCHEMA sales AUTHORIZATION Alice",
                            "CREATE TABLE sales.t (id INTEGER)", "CREATE SCHEMA gone",
                            "CREATE TABLE gone.g (id INTEGER)", "INSERT INTO gone.g VALUES (1)"});
    // The checkpoint still contains the schema gone with its table and row, so the DROP logged
    // after it has to take them away again on replay.
    checkpoint();
    run_steps_ok(*engine_, {"DROP SCHEMA gone CASCADE", "CREATE SCHEMA authorization bob", "BEGIN",
                            "CREATE SCHEMA undone", "ROLLBACK"});
    reopen();
    // The schema at index 0 was there from the start. sales and the one authorised to bob follow
    // in the order they were created, and undone was rolled back and must not appear.
    ASSERT_EQ(engine_->schemas.size(), 3U);
    EXPECT_EQ(engine_->schemas[1].name, "sales");
    EXPECT_EQ(engine_->schemas[1].owner, "alice");
    EXPECT_EQ(engine_->schemas[1].tables, std::vector<std::string>{"t"});
    EXPECT_EQ(engine_->schemas[2].owner, "bob");
    // CASCADE dropped the table along with its schema, and replay must not bring it back.
    EXPECT_FALSE(find_table_index(engine_->store(), "g"));
    checkpoint();
    reopen();
    ASSERT_EQ(engine_->schemas.size(), 3U);
    EXPECT_EQ(engine_->schemas[1].tables, std::vector<std::string>{"t"});
    // The refusal shows that the recovered table list is really used by DROP SCHEMA and is not
    // just present in the record.
    EXPECT_EQ(execute_sql(*engine_, "DROP SCHEMA sales").message,
              "Schema 'sales' has tables — use CASCADE");
    EXPECT_FALSE(find_table_index(engine_->store(), "g"));
}

// Every record as a line, so that a restart can be compared with what was there before it.
std::vector<std::string> admin_lines(const Engine& engine) {
    std::vector<std::string> lines;
    for (const PluggableDatabase& p : engine.admin.pdbs) {
        // Whether the PDB made its admin account is part of the line because it decides if a later
        // drop removes that account.
        lines.push_back("pdb " + p.name + " " + p.admin_user + " " + std::to_string(p.id) +
                        (p.owns_admin ? " owns" : ""));
    }
    for (const auto& [name, l] : engine.admin.db_links) {
        lines.push_back("link " + name + " " + l.user + "@" + l.host + ":" +
                        std::to_string(l.port) + "/" + l.database);
    }
    for (const auto& [table, log] : engine.admin.mview_logs) lines.push_back("mlog " + log);
    for (const AuditPolicy& p : engine.admin.audit_policies) {
        // A policy without a condition is shown with a dash, so losing a condition in recovery
        // changes the line.
        std::string line =
            "audit " + p.name + (p.enabled ? " on" : " off") + " when " + p.condition.value_or("-");
        for (const std::string& a : p.actions) line += " " + a;
        for (const std::string& u : p.users) line += " " + u;
        lines.push_back(line);
    }
    for (const VaultRealm& r : engine.admin.vault_realms) {
        lines.push_back("realm " + r.name + "|" + r.description + (r.enabled ? "|on" : "|off"));
    }
    for (const RedactionPolicy& r : engine.admin.redaction_policies) {
        lines.push_back("redact " + r.object_name + "." + r.policy_name + "." + r.column_name +
                        " " + r.function_type + " " + r.function_parameters + " " + r.expression);
    }
    // Accounts are listed too, since creating or dropping a PDB can add or remove one and replay
    // must not do it twice.
    for (const UserAccount& u : engine.users) lines.push_back("user " + u.name);
    return lines;
}

TEST_F(DurableRecords, AdministrationRecordsLastAndStayDropped) {
    // Most kinds of record get one that stays and one that is dropped after the checkpoint.
    // keep_admin exists before the PDB keep, which therefore does not own it, while hr makes boss
    // itself. The quote, comma and parentheses in the realm's description and the commas in the
    // redaction parameters must come back as part of one argument when the records are read again.
    run_steps_ok(
        *engine_,
        {"CREATE USER keep_admin PASSWORD 'x'", "CREATE PLUGGABLE DATABASE gone",
         "CREATE PLUGGABLE DATABASE hr ADMIN USER Boss IDENTIFIED BY pdbsecret",
         "CREATE PLUGGABLE DATABASE keep ADMIN USER keep_admin",
         "CREATE DATABASE LINK Remote CONNECT TO Scott IDENTIFIED BY linksecret "
         "USING '//dbhost:5433/sales'",
         "CREATE PUBLIC DATABASE LINK old USING 'orcl'",
         "CREATE MATERIALIZED VIEW LOG ON emp WITH ROWID", "CREATE MATERIALIZED VIEW LOG ON dept",
         "CREATE AUDIT POLICY p ACTIONS select, delete WHEN 'x = 1'",
         "CREATE AUDIT POLICY q ACTIONS insert", "CREATE AUDIT POLICY r",
         "DBMS_MACADM.CREATE_REALM(realm_name => 'HR', description => 'it''s, (x)', "
         "enabled => 'N')",
         "DBMS_MACADM.CREATE_REALM(realm_name => 'gone')",
         "DBMS_REDACT.ADD_POLICY(object_name => 'emp', policy_name => 'p1', column_name "
         "=> 'ssn', function_type => 'dbms_redact.partial', function_parameters => "
         "'VVVFVVFVVVV,VVV-VV-VVVV,X,1,5')",
         "DBMS_REDACT.ADD_POLICY(object_name => 'emp', policy_name => 'p2')"});
    checkpoint();
    // These changes are found only in the log after the checkpoint. Policy p ends switched on for
    // two users, q is switched on and off again, and late is a PDB the checkpoint does not know.
    run_steps_ok(*engine_, {"DROP PLUGGABLE DATABASE gone", "DROP DATABASE LINK old",
                            "DROP MATERIALIZED VIEW LOG ON dept", "AUDIT POLICY p BY hr, Scott",
                            "AUDIT POLICY q BY x", "NOAUDIT POLICY q", "DROP AUDIT POLICY r",
                            "DBMS_MACADM.DELETE_REALM(realm_name => 'gone')",
                            "DBMS_REDACT.DROP_POLICY(object_name => 'emp', policy_name => 'p2')",
                            "CREATE PLUGGABLE DATABASE late"});
    const std::vector<std::string> before = admin_lines(*engine_);
    reopen();
    EXPECT_EQ(admin_lines(*engine_), before);
    checkpoint();
    reopen();
    EXPECT_EQ(admin_lines(*engine_), before);
    // The PDB that found its account made none, so dropping it keeps the account.
    run_steps_ok(*engine_, {"DROP PLUGGABLE DATABASE keep", "DROP PLUGGABLE DATABASE hr"});
    const std::vector<std::string> lines = admin_lines(*engine_);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "user keep_admin"), lines.end());
    // Creating hr made this account, and that ownership has to survive the restarts for the drop
    // to remove it.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "user boss"), lines.end());
    // No password of a PDB or a link is written in clear.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("pdbsecret"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("linksecret"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("reset_this_at_onboard"), std::string::npos) << entry.path();
    }
}

TEST_F(DurableRecords, FlashbackIsAWriteOfTheTransaction) {
    run_steps_ok(*engine_,
                 {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)",
                  "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')", "DELETE FROM t WHERE id > 1",
                  "BEGIN", "FLASHBACK TABLE t TO TIMESTAMP '2000-01-01'", "ROLLBACK"});
    // The FLASHBACK had revived rows 2 and 3 inside the transaction; after the ROLLBACK they are
    // deleted again and row 1 alone is live.
    EXPECT_EQ(first_cell(*engine_, "SELECT count(*) FROM t"), "1");
    // A key that is live again refuses the statement: nothing is revived.
    run_steps_ok(*engine_, {"INSERT INTO t VALUES (3, 'new')"});
    EXPECT_FALSE(execute_sql(*engine_, "FLASHBACK TABLE t TO SCN 1").ok);
    // Rows 1 and the new 3 are live. Key 2 was free, yet its row was not revived either: one
    // collision refuses the statement as a whole.
    EXPECT_EQ(first_cell(*engine_, "SELECT count(*) FROM t"), "2");
}

TEST_F(DurableRecords, RevivedRowsLastAfterACheckpointTakenBetween) {
    // The values cover a doubled quote, a negative number and a NULL, which all have to survive
    // being written out and read back.
    run_steps_ok(*engine_, {"CREATE TABLE t (id INTEGER, v TEXT)",
                            "INSERT INTO t VALUES (1, 'a'), (2, 'it''s'), (-3, NULL)",
                            "DELETE FROM t WHERE id <> 1"});
    // At this moment rows 2 and -3 are deleted but can still be revived. The FLASHBACK logged
    // afterwards has to find them when it is replayed on top of this checkpoint.
    checkpoint();
    run_steps_ok(*engine_,
                 {"FLASHBACK TABLE t TO TIMESTAMP '2000-01-01'", "CREATE TABLE u (n INTEGER)",
                  "INSERT INTO u VALUES (1), (2)", "DELETE FROM u", "FLASHBACK TABLE u TO SCN 1"});
    reopen();
    // The condition matches exactly the two revived rows and leaves out row 1, whose value is 'a'.
    EXPECT_EQ(first_cell(*engine_, "SELECT count(*) FROM t WHERE v = 'it''s' OR v IS NULL"), "2");
    // The whole life of u, from creation to revival, lies after the checkpoint, so this count
    // comes from replaying the log alone.
    EXPECT_EQ(first_cell(*engine_, "SELECT count(*) FROM u"), "2");
    // Replay revived the dead rows it made itself rather than adding copies beside them.
    EXPECT_EQ(execute_sql(*engine_, "FLASHBACK TABLE u TO SCN 1").message,
              "FLASHBACK — 0 rows restored in 'u'");
}

TEST_F(DurableRecords, GraphsEditionsSpatialDiskGroupsShardsAndMarksLast) {
    run_steps_ok(
        *engine_,
        {"CREATE PROPERTY GRAPH g VERTEX TABLES (persons) EDGE TABLES (works_at)",
         "CREATE PROPERTY GRAPH gone VERTEX TABLES (x)", "CREATE EDITION e1",
         "CREATE EDITION e2 AS CHILD OF e1", "CREATE TABLE shops (id INT, loc TEXT)",
         "CREATE SPATIAL INDEX s ON shops(loc) SRID=3857", "CREATE DISKGROUP d HIGH REDUNDANCY",
         "CREATE DISKGROUP d2 NORMAL REDUNDANCY",
         "CREATE SHARDED TABLE st (id INT, v TEXT) SHARDS 8", "INSERT INTO st VALUES (1, 'a')",
         "CREATE TABLE hot (id INT)", "ALTER TABLE hot INMEMORY"});
    // gone, e1 and d2 are still in this checkpoint, so their drops take effect after a restart
    // only if the log after it is replayed.
    checkpoint();
    run_steps_ok(*engine_,
                 {"DROP PROPERTY GRAPH gone", "DROP EDITION e1", "DROP DISKGROUP d2", "BEGIN",
                  "CREATE EDITION undone", "CREATE DISKGROUP undone", "ROLLBACK"});
    // Looks up engine_ at each call, so it keeps working after reopen() has replaced the engine.
    const auto answer = [&](std::string_view sql) { return execute_sql(*engine_, sql).message; };
    // The first round recovers from the checkpoint above plus the log after it, the second from
    // the checkpoint written at the end of the first round.
    for (int round = 0; round < 2; ++round) {
        reopen();
        // The current edition is memory-only.
        EXPECT_EQ(engine_->current_edition, "ORA$BASE");
        EXPECT_EQ(answer("MATCH (a) ON GRAPH g RETURN a"),
                  "GRAPH MATCH on g pattern=(a) ON GRAPH g");
        EXPECT_EQ(answer("MATCH (a) ON GRAPH gone RETURN a"),
                  "Property graph 'gone' does not exist");
        // Shows that e2 outlived the drop of its parent e1. It also leaves e2 as the current
        // edition, which gives the ORA$BASE check at the start of the second round something to
        // prove.
        EXPECT_EQ(answer("ALTER SESSION SET EDITION = e2"), "EDITION SET TO e2");
        EXPECT_EQ(answer("ALTER SESSION SET EDITION = e1"), "Edition 'e1' does not exist");
        EXPECT_EQ(answer("ALTER SESSION SET EDITION = undone"), "Edition 'undone' does not exist");
        // Taken inside the loop because a reference from before reopen() would point into the
        // destroyed engine.
        const FeatureCatalog& catalog = engine_->features.catalog;
        EXPECT_EQ(catalog.spatial_indexes.at("s").srid, 3857U);
        EXPECT_EQ(catalog.spatial_indexes.at("s").column, "loc");
        EXPECT_EQ(catalog.disk_groups.at("d").redundancy, "HIGH");
        EXPECT_FALSE(catalog.disk_groups.contains("d2"));
        EXPECT_FALSE(catalog.disk_groups.contains("undone"));
        EXPECT_EQ(first_cell(*engine_, "SELECT v FROM st"), "a");
        EXPECT_TRUE(engine_->access.inmemory_tables.contains("hot"));
        checkpoint();
    }
    // The last checkpoint still carries the in-memory mark, so its removal has to come from the
    // log.
    run_steps_ok(*engine_, {"ALTER TABLE hot NO INMEMORY"});
    reopen();
    EXPECT_FALSE(engine_->access.inmemory_tables.contains("hot"));
}

}  // namespace
}  // namespace kivdb::test
