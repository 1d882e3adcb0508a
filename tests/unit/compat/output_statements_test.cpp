// The statements answered from memory-only records: DBMS_LOCK, the migration switch,
// LISTEN/NOTIFY, workload snapshots and the cluster statements.
#include <gtest/gtest.h>

#include "answer_steps.h"
#include "crypto/sha256.h"
#include "state/instance_activity.h"
#include "unit/core/history_runs.h"

namespace kivdb::test {
namespace {

// Checks the answers of the lock and sleep calls and of the migration switch, then where the
// length of a sleep is kept.
TEST(OutputStatements, LocksSleepAndMigrationSwitch) {
    Engine engine;
    // A lock cannot be taken twice, even by its holder, yet releasing it twice is accepted.
    // REQUEST(1, 6, 10) and a call with no argument both mean lock 0, so the second finds it held.
    // The long negative id is the smallest 64-bit signed integer. The switch takes off and 1 but
    // not yes, and begins as TRUE.
    const AnswerStep steps[] = {
        {"DBMS_LOCK.REQUEST(7)", "LOCK 7 acquired"},
        {"CALL DBMS_LOCK.REQUEST(7)", "Lock 7 is already held by 'admin'", false},
        {"DBMS_LOCK.RELEASE(7)", "LOCK 7 released"},
        {"CALL DBMS_LOCK.RELEASE(7)", "LOCK 7 released"},
        {"DBMS_LOCK.REQUEST(1, 6, 10)", "LOCK 0 acquired"},
        {"CALL DBMS_LOCK.REQUEST", "Lock 0 is already held by 'admin'", false},
        {"DBMS_LOCK.REQUEST(-9223372036854775808)", "LOCK -9223372036854775808 acquired"},
        {"DBMS_LOCK.SLEEP(500)", "SLEEP 500.0s"},
        {"DBMS_LOCK.SLEEP(-1)", "SLEEP -1.0s"},
        {"DBMS_LOCK.SLEEP(abc)", "SLEEP 0.0s"},
        {"CALL DBMS_LOCK.SLEEP", "SLEEP 0.0s"},
        {"SHOW MIGRATION", "migration_enabled = TRUE"},
        {"ALTER SYSTEM SET MIGRATION_ENABLED = yes",
         "Usage: ALTER SYSTEM SET MIGRATION_ENABLED = TRUE | FALSE", false},
        {"ALTER SYSTEM SET MIGRATION_ENABLED",
         "Usage: ALTER SYSTEM SET MIGRATION_ENABLED = TRUE | FALSE", false},
        {"ALTER SYSTEM SET MIGRATION_ENABLED = off", "Migration portal DISABLED."},
        {"SHOW MIGRATION_ENABLED", "migration_enabled = FALSE"},
        {"alter system set migration_enabled = 1", "Migration portal ENABLED. Access at /migrate/"},
    };
    expect_answers(engine, steps);
    // No sleep is taken under the engine lock: the session waits it out afterwards.
    EXPECT_EQ(execute_sql(engine, "DBMS_LOCK.SLEEP(0.5)").message, "SLEEP 0.5s");
    // The steps above asked for sleeps too, one of 500 seconds. The field holds only the latest
    // statement's time, not a sum.
    EXPECT_DOUBLE_EQ(engine.statement().deferred_sleep_seconds, 0.5);
}

// Checks which channels a session listens to, what each channel's queue holds and how far it can
// grow, then what two workload snapshots record.
TEST(OutputStatements, ListenNotifyAndSnapshots) {
    Engine engine;
    const AnswerStep steps[] = {
        {"LISTEN Orders", "LISTEN"},
        {"LISTEN \"orders\";", "LISTEN"},
        {"NOTIFY orders, 'shipped'", "NOTIFY orders"},
        {"NOTIFY \"Audit\"", "NOTIFY audit"},
        {"UNLISTEN", "OK"},
    };
    expect_answers(engine, steps);
    // The inner lambda returns by value, so the caller gets a copy of the channel list to compare,
    // and no reference outlives the with_channels call.
    const auto channels = [&] {
        return engine.session_names->with_channels([](const auto& names) { return names; });
    };
    // Orders and "orders" fold to one name and are listed once. The plain UNLISTEN at the end of
    // the steps answers OK but leaves the subscription. UNLISTEN * is what clears it, as checked
    // further down.
    EXPECT_EQ(channels(), std::vector<std::string>{"orders"});
    EXPECT_EQ(engine.features.notify_queues["orders"], std::deque<std::string>{"shipped"});
    // A NOTIFY without a payload still queues an entry, an empty string, so the queue has one
    // element and is not empty.
    EXPECT_EQ(engine.features.notify_queues["audit"], std::deque<std::string>{""});
    ASSERT_TRUE(execute_sql(engine, "UNLISTEN *").ok);
    EXPECT_TRUE(channels().empty());
    // Sends more messages than a queue keeps, so the size must stop at kMaxNotifyPayloads and not
    // reach 1005.
    for (int i = 0; i < 1005; ++i) ASSERT_TRUE(execute_sql(engine, "NOTIFY flood, 'x'").ok);
    EXPECT_EQ(engine.features.notify_queues["flood"].size(), kMaxNotifyPayloads);

    EXPECT_EQ(first_cell(engine, "CALL DBMS_WORKLOAD_REPOSITORY.CREATE_SNAPSHOT()"), "1");
    // The doors count each client statement in the history; a snapshot takes its totals.
    StatementHistory& history = engine.activity->statements;
    const auto journal = history.open_journal();
    // The two runs differ in their fourth argument, 40 and 2, so that the sum in the snapshot
    // cannot be mistaken for either one.
    record_run(history, *journal, "SELECT 1", 40, 1);
    record_run(history, *journal, "SELECT 2", 2, 1);
    EXPECT_EQ(first_cell(engine, "EXEC DBMS_WORKLOAD_REPOSITORY.CREATE_SNAPSHOT"), "2");
    const auto& snapshots = engine.features.workload_snapshots;
    ASSERT_EQ(snapshots.size(), 2U);
    // Over a thousand statements went through execute_sql before this snapshot and none is
    // counted, because that call does not write to the statement history.
    EXPECT_EQ(snapshots[0].queries, 0U);
    EXPECT_EQ(snapshots[1].queries, 2U);
    // 40 and 2 from the two recorded runs add up to 42, and the count beside it is 2.
    EXPECT_EQ(snapshots[1].other, 42U);
}

// Covers the cluster role, the node list and the escalation record. The list of steps switches the
// role once, and the statements after it switch it again.
TEST(ClusterStatements, RoleNodesAndEscalation) {
    Engine engine;
    // A number names a node by its place, counted from 1. With three nodes, 0 and 4 are refused.
    // Removing b and then the first address leaves c alone, and adding d:7000 makes it second, so
    // REMOVE NODE 1 takes out c. An address must match in full, port included: 'd' does not find
    // d:7000.
    const AnswerStep steps[] = {
        {"ALTER DATABASE SWITCHOVER TO s1", "ALTER DATABASE"},
        {"ALTER CLUSTER ADD NODE '10.0.0.5:15432'", "ALTER CLUSTER ADD NODE"},
        {"ALTER CLUSTER ADD NODE 'b'", "ALTER CLUSTER ADD NODE"},
        {"ALTER CLUSTER ADD NODE 'c'", "ALTER CLUSTER ADD NODE"},
        // What is no node address, or no node, is refused and changes nothing.
        // An address is a quoted literal: what else was written is named as written.
        {"ALTER CLUSTER ADD NODE node5",
         "invalid node address node5: expected 'host[:port]' with a "
         "port from 1 to 65535",
         false},
        {"ALTER CLUSTER ADD NODE",
         "invalid node address (none): expected 'host[:port]' with a "
         "port from 1 to 65535",
         false},
        {"ALTER CLUSTER ADD NODE 'h9:99999'",
         "invalid node address 'h9:99999': expected "
         "'host[:port]' with a port from 1 to 65535",
         false},
        {"ALTER CLUSTER ADD NODE 'h9:0'",
         "invalid node address 'h9:0': expected 'host[:port]' "
         "with a port from 1 to 65535",
         false},
        {"ALTER CLUSTER ADD NODE ':5432'",
         "invalid node address ':5432': expected "
         "'host[:port]' with a port from 1 to 65535",
         false},
        {"ALTER CLUSTER REMOVE NODE 0", "cluster node 0 does not exist", false},
        {"ALTER CLUSTER REMOVE NODE 4", "cluster node 4 does not exist", false},
        {"ALTER CLUSTER REMOVE NODE 'zz'", "cluster node 'zz' does not exist", false},
        {"ALTER CLUSTER REMOVE NODE '10.0.0.5:5432'", "cluster node '10.0.0.5:5432' does not exist",
         false},
        // A node is removed by its id, or by its address as added.
        {"ALTER CLUSTER REMOVE NODE 'b'", "ALTER CLUSTER REMOVE NODE"},
        {"ALTER CLUSTER REMOVE NODE '10.0.0.5:15432'", "ALTER CLUSTER REMOVE NODE"},
        {"ALTER CLUSTER ADD NODE 'd:7000'", "ALTER CLUSTER ADD NODE"},
        {"ALTER CLUSTER REMOVE NODE 1", "ALTER CLUSTER REMOVE NODE"},
        {"ALTER CLUSTER REMOVE NODE 'd'", "cluster node 'd' does not exist", false},
        {"ADMIN ESCALATE ANOMALY now", "ADMIN ESCALATE ANOMALY"},
        {"DEMOTE", "Cannot demote: single-node mode"},
    };
    expect_answers(engine, steps);
    // One switchover has turned PRIMARY into STANDBY. The DEMOTE at the end of the steps only
    // answers that it cannot, and leaves the role alone.
    EXPECT_EQ(engine.cluster_role, "STANDBY");
    EXPECT_EQ(engine.features.cluster_nodes, (std::vector<std::string>{"d:7000"}));
    ASSERT_TRUE(execute_sql(engine, "ALTER DATABASE SWITCHOVER TO s1").ok);
    EXPECT_EQ(engine.cluster_role, "PRIMARY");
    ASSERT_TRUE(execute_sql(engine, "ALTER DATABASE SWITCHOVER TO s1").ok);
    // The switchover just before starts from PRIMARY, so this statement has to bring the role back
    // for the check below to hold.
    ASSERT_TRUE(execute_sql(engine, "ALTER DATABASE FAILOVER TO s1 SWITCHOVER").ok);
    EXPECT_EQ(engine.cluster_role, "PRIMARY");
    const auto& events = engine.features.contraventions;
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].id, 1U);
    // The hash covers the id, the kind, the user and the action joined by colons. The word now
    // after ANOMALY in the statement is no part of it.
    EXPECT_EQ(events[0].hash, sha256_hex(std::string_view("1:ANOMALY:admin:escalated")));
    EXPECT_EQ(events[0].status, "ESCALATED");
}

}  // namespace
}  // namespace kivdb::test
