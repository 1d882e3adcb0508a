// The model, security-event, graph, package and feature DDL statements by their answers.
#include <gtest/gtest.h>

#include "answer_steps.h"
#include "compat/security_events.h"
#include "crypto/sha256.h"

namespace kivdb::test {
namespace {

// Runs the model statements and the security-event statements through one engine, then reads the
// state they left. The order matters. The first CONFIRM FRAUD 1 comes before any escalation and
// still answers its tag, while the VERIFY and CONFIRM LEGITIMATE after ADMIN ESCALATE ANOMALY work
// on the record that statement made.
TEST(FeatureStatements, ModelsAndSecurityEvents) {
    Engine engine;
    // Each entry holds a statement and the message it must answer. INSERT INTO MODEL trains and
    // adds no table row, whereas INSERT INTO m writes to a table of the same name. That is why
    // both TRAIN MODEL answers count 1 row although three inserts came before them. An EPOCHS
    // value that is no number gives 10 epochs and not an error.
    const AnswerStep steps[] = {
        {"CREATE MODEL TABLE m (FEEDFORWARD)", "CREATE MODEL TABLE"},
        {"INSERT INTO MODEL m VALUES (1.0, 2.0, 0.5)", "INSERT TRAIN"},
        {"INSERT INTO MODEL m VALUES (3)", "INSERT TRAIN"},
        {"INSERT INTO m VALUES (1, 2, '1')", "INSERT 0 1"},
        {"TRAIN MODEL m ON m EPOCHS=500", "TRAIN MODEL (500 epochs, 1 rows)"},
        {"TRAIN MODEL m ON m EPOCHS=x", "TRAIN MODEL (10 epochs, 1 rows)"},
        {"ROLLBACK MODEL m", "ROLLBACK MODEL"},
        {"CONFIRM FRAUD 1", "CONFIRM FRAUD"},
        {"ADMIN ESCALATE ANOMALY", "ADMIN ESCALATE ANOMALY"},
        {"VERIFY CONTRAVENTION 1", "VERIFY"},
        {"CONFIRM LEGITIMATE 1", "CONFIRM LEGITIMATE"},
    };
    expect_answers(engine, steps);
    // Read after ROLLBACK MODEL, so this is the version the rollback left and not the highest one
    // the training steps reached.
    EXPECT_EQ(engine.features.models.models.at("m").version, 1U);
    // Four entries match the two INSERT INTO MODEL steps and the two TRAIN MODEL steps. The
    // rollback takes none of them out of the history.
    EXPECT_EQ(engine.features.models.training_history.size(), 4U);
    EXPECT_EQ(execute_sql(engine, "INSERT INTO MODEL m VALUES (1.0, 2.0, 0.5)").affected, 1U);
    // The last step that touched record 1 was CONFIRM LEGITIMATE 1, so its status replaces the one
    // the escalation gave.
    EXPECT_EQ(engine.features.contraventions[0].status, "LEGITIMATE");
    // A record already marked legitimate can still be confirmed as fraud: the later statement
    // wins, and the status is overwritten in place.
    run_steps_ok(engine, {"CONFIRM FRAUD 1"});
    EXPECT_EQ(engine.features.contraventions[0].status, "FRAUD_CONFIRMED");
    // More than 128 inputs is refused and changes nothing.
    std::string wide = "INSERT INTO MODEL m VALUES (";
    // Writes 130 ones, and the closing 0 makes 131 values. The row is therefore past the limit of
    // 128 whether or not its last value counts as an input.
    for (int i = 0; i < 130; ++i) wide += "1,";
    wide += "0)";
    // Read afresh and not taken as 1, because another INSERT INTO MODEL has run since the version
    // was checked above.
    const std::uint64_t before = engine.features.models.models.at("m").version;
    EXPECT_FALSE(execute_sql(engine, wide).ok);
    // The refusal has to come before any training. A check made halfway through could answer an
    // error and still leave a new version behind.
    EXPECT_EQ(engine.features.models.models.at("m").version, before);
}

// Follows one record from its escalation to a change made behind the engine's back. VERIFY
// CONTRAVENTION must answer true while the fields still give the stored hash, and false once one
// of them differs.
TEST(FeatureStatements, VerifyContraventionComparesTheRecordsHash) {
    Engine engine;
    run_steps_ok(engine, {"ADMIN ESCALATE ANOMALY"});
    // This has to be a reference to the engine's own record. The change to action further down
    // must reach what VERIFY reads, and a copy would leave the last answer at true. No second
    // escalation runs while it is held, since adding a record could move this one.
    ContraventionRecord& record = engine.features.contraventions[0];
    EXPECT_TRUE(contravention_hash_holds(record));
    QueryResult verified = execute_sql(engine, "VERIFY CONTRAVENTION 1");
    // An ASSERT and not an EXPECT, because the checks below index the first row and would read
    // past the end of an empty result.
    ASSERT_EQ(verified.rows.size(), 1U);
    // 20 is the PostgreSQL type OID of int8, so a client reads the first column as a 64-bit
    // integer.
    EXPECT_EQ(verified.columns[0].oid, 20);
    // The second column is a hash over two things: the record's fields joined by colons, and the
    // record's own hash, which is the SHA-256 of those same fields. For record 1 the inner text is
    // 1:ANOMALY:admin:escalated, and the outer text repeats it with a colon and the inner digest
    // added.
    EXPECT_EQ(verified.rows[0][1],
              sha256_hex("1:ANOMALY:admin:escalated:" + sha256_hex("1:ANOMALY:admin:escalated")));
    EXPECT_EQ(verified.rows[0][2], "true");
    // Only the field is changed and the stored hash stays as it was, so a hash worked out again
    // from the fields no longer matches it.
    record.action = "changed";
    EXPECT_FALSE(contravention_hash_holds(record));
    // A mismatch is an answer and not an error: the statement still returns its row, with false in
    // the third column.
    EXPECT_EQ(execute_sql(engine, "VERIFY CONTRAVENTION 1").rows[0][2], "false");
}

// Runs the graph statements and the package calls as one long script on one engine, then checks
// the records behind the messages. Many steps rest on earlier ones, such as a directive that is
// refused before its plan exists and accepted after, so moving a step can change the answers that
// follow it.
TEST(FeatureStatements, GraphsAndPackagesAnswerTheirTags) {
    Engine engine;
    // A third value of false marks a statement that must fail with that message. Data pump jobs
    // share one running number whatever their operation, hence DP_EXPORT_1, DP_EXPORT_2 and
    // DP_PUBLIC_3. Plan names fold to lower case, so 'DAY' collides with 'Day', but process names
    // keep their case, so 'EXT1' does not find ext1. The DBMS_KIVGATE and DBMS_GOLDENGATE calls
    // work on the same processes. DELETE_PLAN answers its tag even for a plan that does not exist.
    const AnswerStep steps[] = {
        {"CREATE PROPERTY GRAPH g VERTEX TABLES (persons KEY (id), companies) EDGE TABLES "
         "(works_at SOURCE persons DESTINATION companies)",
         "PROPERTY GRAPH g CREATED"},
        {"MATCH (a)-[e]->(b) RETURN a.name, b.name", "GRAPH MATCH on default pattern=(a)-[e]->(b)"},
        {"MATCH (a) ON GRAPH G RETURN a", "GRAPH MATCH on g pattern=(a) ON GRAPH G"},
        {"DROP PROPERTY GRAPH IF EXISTS nosuch", "DROP PROPERTY GRAPH"},
        {"CALL DBMS_DATAPUMP.OPEN('EXPORT','SCHEMA')", "DATAPUMP JOB DP_EXPORT_1 OPENED"},
        {"CALL DBMS_DATAPUMP.OPEN('EXPORT','SCHEMA')", "DATAPUMP JOB DP_EXPORT_2 OPENED"},
        {"CALL DBMS_DATAPUMP.OPEN()", "DATAPUMP JOB DP_PUBLIC_3 OPENED"},
        {"CALL DBMS_DATAPUMP.ADD_FILE('x.dmp')", "DATAPUMP FILE x.dmp ADDED"},
        {"CALL DBMS_DATAPUMP.START_JOB('DP_EXPORT_1')", "DATAPUMP JOB DP_EXPORT_1 STARTED"},
        {"CALL DBMS_DATAPUMP.STOP_JOB('DP_EXPORT_1')", "DATAPUMP JOB DP_EXPORT_1 STOPPED"},
        {"CALL DBMS_DATAPUMP.START_JOB('nosuch')", "DATAPUMP job 'nosuch' not found", false},
        {"CALL DBMS_DATAPUMP.METADATA_FILTER('x')", "Unsupported DBMS_DATAPUMP operation", false},
        {"CALL DBMS_GOLDENGATE.ADD_EXTRACT('ext1')", "KIVGATE EXTRACT ext1 ADDED"},
        {"CALL DBMS_GOLDENGATE.START_EXTRACT('EXT1')", "KivGate process 'EXT1' not found", false},
        {"CALL DBMS_KIVGATE.START_EXTRACT('ext1')", "KIVGATE ext1 STARTED"},
        {"CALL DBMS_GOLDENGATE.ADD_REPLICAT('r1')", "KIVGATE REPLICAT r1 ADDED"},
        {"CALL DBMS_GOLDENGATE.STOP_REPLICAT('r1')", "KIVGATE r1 STOPPED"},
        {"CALL DBMS_GOLDENGATE.DELETE_EXTRACT('ext1')", "KIVGATE ext1 DELETED"},
        {"CALL DBMS_GOLDENGATE.DELETE_EXTRACT('ext1')", "KivGate process 'ext1' not found", false},
        {"CALL DBMS_GOLDENGATE.LAG('x')", "Unsupported DBMS_GOLDENGATE operation", false},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN_DIRECTIVE('Day', 'oltp', 'x')",
         "Resource plan 'day' not found", false},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN('Day')", "RESOURCE PLAN day CREATED"},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN('DAY')", "Resource plan 'day' already exists",
         false},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN_DIRECTIVE('Day', 'oltp', 'x')",
         "DIRECTIVE day → oltp (10% CPU)"},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN_DIRECTIVE('day', 'batch', '30')",
         "DIRECTIVE day → batch (30% CPU)"},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN()",
         "DBMS_RESOURCE_MANAGER.CREATE_PLAN: plan_name required", false},
        {"CALL DBMS_RESOURCE_MANAGER.DELETE_PLAN('nosuch')", "RESOURCE PLAN nosuch DELETED"},
        {"CALL DBMS_RESOURCE_MANAGER.SWITCH_PLAN('x')",
         "Unsupported DBMS_RESOURCE_MANAGER operation", false},
        {"CALL DBMS_AQADM.CREATE_QUEUE_TABLE('qt')", "QUEUE TABLE qt CREATED"},
        {"CALL DBMS_AQADM.CREATE_QUEUE_TABLE()",
         "DBMS_AQADM.CREATE_QUEUE_TABLE: queue_table required", false},
        {"CALL DBMS_AQADM.CREATE_QUEUE('q', 'qt')", "QUEUE q CREATED"},
        {"CALL DBMS_AQADM.CREATE_QUEUE()", "DBMS_AQADM.CREATE_QUEUE: queue_name required", false},
        {"CALL DBMS_AQADM.START_QUEUE('q')", "QUEUE q STARTED"},
        {"CALL DBMS_AQADM.STOP_QUEUE('q')", "QUEUE q STOPPED"},
        {"CALL DBMS_AQADM.START_QUEUE('nosuch')", "queue \"nosuch\" does not exist", false},
        {"CALL DBMS_AQ.ENQUEUE('nosuch', 'x')", "queue \"nosuch\" does not exist", false},
        {"CALL DBMS_AQ.DEQUEUE('nosuch')", "queue \"nosuch\" does not exist", false},
        {"CALL DBMS_AQ.ENQUEUE('q', 'hello')", "ENQUEUED to q (5 bytes)"},
        {"CALL DBMS_AQ.ENQUEUE('q', 'world')", "ENQUEUED to q (5 bytes)"},
        {"CALL DBMS_AQ.DEQUEUE('q')", "DEQUEUED from q"},
        {"CALL DBMS_AQ.PURGE('q')", "Unsupported AQ operation", false},
    };
    expect_answers(engine, steps);
    const QueryResult match = execute_sql(engine, "MATCH (a)-[e]->(b) RETURN a.name, b.name");
    // A graph match answers one column for each RETURN item, named as the item is written. The
    // count is asserted first because the next check indexes the second column.
    ASSERT_EQ(match.columns.size(), 2U);
    EXPECT_EQ(match.columns[1].name, "b.name");
    // The statement describes its columns but finds no rows here, as no data was put behind the
    // graph.
    EXPECT_TRUE(match.rows.empty());
    // The second message comes out next, and then the queue is empty.
    const QueryResult dequeued = execute_sql(engine, "CALL DBMS_AQ.DEQUEUE('q')");
    // The steps above queued hello and then world, and took one message out. One is left, and it
    // must be there before its cell is read.
    ASSERT_EQ(dequeued.rows.size(), 1U);
    EXPECT_EQ(dequeued.rows[0][0], "world");
    EXPECT_EQ(dequeued.affected, 1U);
    const QueryResult empty = execute_sql(engine, "CALL DBMS_AQ.DEQUEUE('q')");
    EXPECT_FALSE(empty.ok);
    // P0002 is the code PostgreSQL gives for no data found. It lets a caller tell an empty queue
    // from a queue that does not exist by code and not by message text.
    EXPECT_EQ(empty.sqlstate, "P0002");
    // The first directive of the plan was given 'x' as its share, which is no number, so the
    // stored value is the default of 10. The plan is looked up as day because its name was folded.
    EXPECT_EQ(engine.features.packages.resource_plans.at("day")[0].cpu, 10U);
    // The list holds persons KEY (id) and companies. The KEY clause belongs to persons and must
    // not be counted as a table of its own, which gives 2.
    EXPECT_EQ(engine.features.catalog.graphs.at("g").vertex_tables.size(), 2U);
    EXPECT_EQ(engine.features.catalog.graphs.at("g").edge_tables[0].table, "works_at");
}

// Named arguments fill the positions positional ones do; a name the call does not take, a
// name given twice or a positional argument after a named one is refused and records nothing.
TEST(FeatureStatements, PackageCallsReadNamedArguments) {
    Engine engine;
    // The two CREATE_QUEUE calls at the start give the same result with their names in the other
    // order or with only the second argument named. Argument names match in any case, as
    // QUEUE_NAME shows. A comma inside quotes does not split an argument, so 'a, b' is one payload
    // of 4 bytes. Names belong to a call: ADD_EXTRACT takes extract_name and ADD_REPLICAT refuses
    // it.
    const AnswerStep steps[] = {
        {"CALL DBMS_AQADM.CREATE_QUEUE_TABLE(queue_table => 'qt', queue_payload_type => 'RAW')",
         "QUEUE TABLE qt CREATED"},
        {"CALL DBMS_AQADM.CREATE_QUEUE(queue_table=>'qt', queue_name  =>  'q1')",
         "QUEUE q1 CREATED"},
        {"CALL DBMS_AQADM.CREATE_QUEUE('q2', queue_table => 'qt')", "QUEUE q2 CREATED"},
        {"CALL DBMS_AQ.ENQUEUE(queue_name => 'q1', payload => 'a, b')", "ENQUEUED to q1 (4 bytes)"},
        {"CALL DBMS_AQADM.START_QUEUE(QUEUE_NAME => 'q1')", "QUEUE q1 STARTED"},
        {"CALL DBMS_AQADM.CREATE_QUEUE_TABLE(table_name => 'qt2')",
         "DBMS_AQADM.CREATE_QUEUE_TABLE: unknown argument 'table_name'", false},
        {"CALL DBMS_AQADM.CREATE_QUEUE(queue_name => 'q3', 'qt')",
         "DBMS_AQADM.CREATE_QUEUE: a positional argument cannot follow named arguments", false},
        {"CALL DBMS_AQADM.CREATE_QUEUE('q3', queue_name => 'q4')",
         "DBMS_AQADM.CREATE_QUEUE: argument 'queue_name' given twice", false},
        {"CALL DBMS_AQADM.CREATE_QUEUE(queue_name => )",
         "DBMS_AQADM.CREATE_QUEUE: argument 'queue_name' has no value", false},
        {"CALL DBMS_DATAPUMP.OPEN(operation => 'IMPORT', job_mode => 'TABLE')",
         "DATAPUMP JOB DP_IMPORT_1 OPENED"},
        {"CALL DBMS_DATAPUMP.ADD_FILE(handle => 'DP_IMPORT_1', filename => 'x.dmp')",
         "DATAPUMP FILE x.dmp ADDED"},
        {"CALL DBMS_DATAPUMP.START_JOB(handle => 'DP_IMPORT_1')",
         "DATAPUMP JOB DP_IMPORT_1 STARTED"},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN(plan => 'Night', comment => 'x')",
         "RESOURCE PLAN night CREATED"},
        {"CALL DBMS_RESOURCE_MANAGER.CREATE_PLAN_DIRECTIVE(plan => 'night', "
         "group_or_subplan => 'batch', mgmt_p1 => 60)",
         "DIRECTIVE night → batch (60% CPU)"},
        {"CALL DBMS_GOLDENGATE.ADD_EXTRACT(extract_name => 'e1')", "KIVGATE EXTRACT e1 ADDED"},
        {"CALL DBMS_GOLDENGATE.ADD_REPLICAT(extract_name => 'e1')",
         "DBMS_GOLDENGATE.ADD_REPLICAT: unknown argument 'extract_name'", false},
    };
    expect_answers(engine, steps);
    const auto& packages = engine.features.packages;
    // Only qt is there. The call that used table_name was refused before it could record qt2.
    EXPECT_EQ(packages.queue_tables.size(), 1U);
    // The two queues are q1 and q2. The refused calls that mention q3 and q4 must leave neither
    // behind, not even with the arguments read before the error.
    EXPECT_EQ(packages.queues.size(), 2U);
    // This call named queue_table first, so the check would fail if values were filled in the
    // order written and not by name.
    EXPECT_EQ(packages.queues.at("q1").queue_table, "qt");
    // The operation gives the job its name and job_mode gives its mode, so both named values
    // reached their own places. The number is 1 because this engine has opened no other job.
    EXPECT_EQ(packages.datapump_jobs.at("DP_IMPORT_1").mode, "TABLE");
    // An ON GRAPH written after RETURN is no part of the last item.
    const QueryResult match = execute_sql(engine, "CREATE PROPERTY GRAPH g1 VERTEX TABLES (p)");
    ASSERT_TRUE(match.ok) << match.message;
    // Written after RETURN, the clause must still choose the graph. Here it must also stay out of
    // the pattern text in the message, unlike an ON GRAPH before RETURN, which the message repeats
    // as part of the pattern.
    const QueryResult returned = execute_sql(engine, "MATCH (a)-[e]->(b) RETURN a ON GRAPH g1");
    ASSERT_EQ(returned.columns.size(), 1U);
    // The name is a alone. If the clause were left on the item, the column would be called a ON
    // GRAPH g1.
    EXPECT_EQ(returned.columns[0].name, "a");
    EXPECT_EQ(returned.message, "GRAPH MATCH on g1 pattern=(a)-[e]->(b)");
}

// Covers editions, spatial indexes, disk groups, in-memory tables, sharding and application
// continuity on one engine. Several statements appear twice, once before the object they need
// exists and once after, so the list checks the refusal as well as the success.
TEST(FeatureStatements, FeatureDdlAnswersItsTags) {
    Engine engine;
    // Sales and sales are two editions here, since only the bare name is folded. What is left out
    // takes a default: SRID 4326, EXTERNAL redundancy, 4 shards, and the first column as shard
    // key. A spatial index needs both its table and its column to exist, but dropping an unknown
    // disk group answers as if it had been there.
    const AnswerStep steps[] = {
        // A quoted name is the name it holds; a bare one folds to lower case.
        {"CREATE EDITION \"Sales\"", "EDITION Sales CREATED"},
        {"CREATE EDITION sales", "EDITION sales CREATED"},
        {"CREATE EDITION \"a \"\"b\"\" c\" AS CHILD OF \"Sales\"", "EDITION a \"b\" c CREATED"},
        {"ALTER SESSION SET EDITION = \"Sales\"", "EDITION SET TO Sales"},
        {"ALTER SESSION SET EDITION = Sales", "EDITION SET TO sales"},
        {"DROP EDITION \"SALES\"", "Edition 'SALES' does not exist", false},
        {"DROP EDITION Sales", "EDITION sales DROPPED"},
        {"DROP EDITION ora$base", "Edition 'ora$base' does not exist", false},
        {"ALTER SESSION SET EDITION = ora$base", "EDITION SET TO ORA$BASE"},
        {"CREATE EDITION e1", "EDITION e1 CREATED"},
        {"CREATE EDITION e2 AS CHILD OF e1", "EDITION e2 CREATED"},
        {"ALTER SESSION SET EDITION = 'E1'", "EDITION SET TO e1"},
        {"ALTER SESSION SET EDITION = nosuch", "Edition 'nosuch' does not exist", false},
        {"DROP EDITION e1 CASCADE", "EDITION e1 DROPPED CASCADE"},
        {"DROP EDITION e1", "Edition 'e1' does not exist", false},
        {"CREATE SPATIAL INDEX s ON shops(loc) SRID=3857", "relation \"shops\" does not exist",
         false},
        {"CREATE TABLE shops (id INT, loc TEXT)", "CREATE TABLE"},
        {"CREATE SPATIAL INDEX s ON shops(nothing)", "column \"nothing\" does not exist", false},
        {"CREATE SPATIAL INDEX s ON shops(loc) SRID=3857", "SPATIAL INDEX s CREATED (SRID=3857)"},
        {"CREATE SPATIAL INDEX s2 ON shops(loc) INDEXTYPE", "SPATIAL INDEX s2 CREATED (SRID=4326)"},
        {"CREATE SPATIAL INDEX s ON", "CREATE SPATIAL INDEX idx ON table(col)", false},
        {"CALL SDO_RELATE(a, b)", "SPATIAL QUERY OK"},
        {"CALL SDO_NN(a, b)", "Unsupported spatial operation", false},
        {"CREATE DISKGROUP d HIGH REDUNDANCY DISK '/dev/a'", "DISKGROUP d CREATED (HIGH)"},
        {"CREATE DISKGROUP n NORMAL REDUNDANCY", "DISKGROUP n CREATED (NORMAL)"},
        {"CREATE DISKGROUP x", "DISKGROUP x CREATED (EXTERNAL)"},
        {"CREATE DISKGROUP", "CREATE DISKGROUP: name required", false},
        {"ALTER DISKGROUP d ADD DISK '/dev/b'", "ALTER DISKGROUP OK"},
        {"DROP DISKGROUP n", "DISKGROUP n DROPPED"},
        {"DROP DISKGROUP nosuch", "DISKGROUP nosuch DROPPED"},
        {"ALTER TABLE t INMEMORY", "relation \"t\" does not exist", false},
        {"ALTER TABLE INMEMORY", "ALTER TABLE table INMEMORY / NO INMEMORY", false},
        {"CREATE SHARDED TABLE t (id INT, v TEXT) SHARDS 8",
         "SHARDED TABLE t CREATED (8 shards on id)"},
        {"ALTER TABLE t INMEMORY", "Table t marked INMEMORY"},
        {"ALTER TABLE t NO INMEMORY", "Table t removed from In-Memory"},
        {"CREATE SHARDED TABLE t (id INT)", "Table 't' already exists", false},
        {"CREATE SHARDED TABLE o (id INT, r TEXT) PARTITION BY CONSISTENT HASH (R)",
         "SHARDED TABLE o CREATED (4 shards on r)"},
        {"CREATE SHARDED TABLE", "CREATE SHARDED TABLE: missing table name", false},
        {"ALTER SYSTEM ADD SHARD node2", "SHARD node2 ADDED"},
        {"ALTER SYSTEM REMOVE SHARD", "SHARD localhost REMOVED"},
        {"ALTER SYSTEM SET APPLICATION CONTINUITY ENABLE", "APPLICATION CONTINUITY ENABLED"},
        {"ALTER SYSTEM SET APPLICATION CONTINUITY DISABLE", "APPLICATION CONTINUITY DISABLED"},
    };
    expect_answers(engine, steps);
    // The list enables continuity and then disables it, so the flag must follow the last
    // statement.
    EXPECT_FALSE(engine.features.application_continuity);
    // The last edition is e2, the newest one created. Its parent is still recorded as e1 although
    // e1 was dropped with CASCADE, so the drop took out e1 alone and left e2 as it was.
    EXPECT_EQ(engine.editions.back().parent, "e1");
    // The clause names the key as R and the column is declared as r. The key is stored folded, so
    // it matches the column's name.
    EXPECT_EQ(engine.features.catalog.sharded_tables.at("o").shard_key, "r");
    // A sharded table is also an ordinary table of the store. ALTER TABLE t INMEMORY was refused
    // before t was created and accepted afterwards.
    EXPECT_TRUE(find_table_index(engine.store(), "t"));
}

}  // namespace
}  // namespace kivdb::test
