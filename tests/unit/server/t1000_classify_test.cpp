// The T1000 route's statement classes and savepoint names.
#include "t1000/t1000_classify.h"

#include <gtest/gtest.h>

namespace qorkiv {
namespace {

// Maps raw SQL text to a T1000Class and, for savepoint statements, extracts the savepoint's name.
// The class is also an input of the second step: t1000_savepoint_name takes it together with the
// same text.
TEST(T1000Classify, LeadingWordsPickTheRoute) {
    struct Case {
        const char* sql;
        T1000Class cls;
    };
    // FOR UPDATE and INTO count only outside quotes. A statement that starts like a read but
    // writes, such as SELECT INTO or a WITH holding a DELETE, is classed as Schema, while a plain
    // WITH is a MasterRead. BEGIN followed by a statement is a block and not a transaction start,
    // so it is Schema too, as is the empty text.
    const Case cases[] = {
        {"SELECT abalance FROM pgbench_accounts WHERE aid = 7", T1000Class::KernelRead},
        {"select count(*) from t", T1000Class::KernelRead},
        {"SELECT nextval('q')", T1000Class::MasterRead},
        {"SELECT relname FROM pg_class", T1000Class::MasterRead},
        {"SELECT a FROM t FOR UPDATE", T1000Class::LockingRead},
        {"SELECT a FROM t WHERE b = 1 FOR NO KEY UPDATE", T1000Class::LockingRead},
        {"select a from t for share", T1000Class::LockingRead},
        {"SELECT 'FOR UPDATE' FROM t", T1000Class::KernelRead},
        {"SELECT * INTO copy_t FROM t", T1000Class::Schema},
        {"SELECT 'INTO' FROM t", T1000Class::KernelRead},
        {"WITH x AS (SELECT 1) SELECT * FROM x", T1000Class::MasterRead},
        {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", T1000Class::Schema},
        {"SHOW VELTRA STATUS", T1000Class::MasterRead},
        {"EXPLAIN SELECT * FROM t", T1000Class::MasterRead},
        {"INSERT INTO t VALUES (1)", T1000Class::DataChange},
        {"update t set a = 1", T1000Class::DataChange},
        {"DELETE FROM t", T1000Class::DataChange},
        {"BEGIN", T1000Class::Begin},
        {"begin;", T1000Class::Begin},
        {"BEGIN TRANSACTION ISOLATION LEVEL READ COMMITTED", T1000Class::Begin},
        {"START TRANSACTION", T1000Class::Begin},
        {"BEGIN INSERT INTO t VALUES (1); END;", T1000Class::Schema},
        {"COMMIT", T1000Class::Commit},
        {"END", T1000Class::Commit},
        {"commit work", T1000Class::Commit},
        {"ROLLBACK", T1000Class::Rollback},
        {"ABORT", T1000Class::Rollback},
        {"ROLLBACK TO SAVEPOINT s1", T1000Class::RollbackTo},
        {"ROLLBACK TO s1", T1000Class::RollbackTo},
        {"SAVEPOINT s1", T1000Class::Savepoint},
        {"RELEASE SAVEPOINT s1", T1000Class::Release},
        {"RELEASE s1", T1000Class::Release},
        {"SET veltra_points = 2", T1000Class::Setting},
        {"CREATE TABLE t (a INTEGER)", T1000Class::Schema},
        {"ENABLE VELTRA SPEED", T1000Class::Schema},
        {"", T1000Class::Schema},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_t1000(c.sql), c.cls) << c.sql;
}

TEST(T1000Classify, SavepointNames) {
    // The word SAVEPOINT is optional after ROLLBACK TO and RELEASE, so it must not be taken for
    // the name. A trailing semicolon is dropped and the name keeps its case: Mark stays Mark.
    EXPECT_EQ(t1000_savepoint_name("ROLLBACK TO SAVEPOINT s1", T1000Class::RollbackTo), "s1");
    EXPECT_EQ(t1000_savepoint_name("rollback to s1;", T1000Class::RollbackTo), "s1");
    EXPECT_EQ(t1000_savepoint_name("SAVEPOINT Mark", T1000Class::Savepoint), "Mark");
    EXPECT_EQ(t1000_savepoint_name("RELEASE SAVEPOINT s2", T1000Class::Release), "s2");
    EXPECT_EQ(t1000_savepoint_name("RELEASE s2", T1000Class::Release), "s2");
}

}  // namespace
}  // namespace qorkiv
