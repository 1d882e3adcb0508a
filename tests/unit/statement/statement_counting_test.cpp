// The kind each statement counts under: a read in any form as a SELECT, a statement led by WITH
// as the statement its queries lead to, a transaction's own words not at all.
#include "statement/statement_counting.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {
namespace {

struct KindCase {
    const char* sql;
    StatementKind kind;
};

TEST(StatementCounting, EachStatementCountsByWhatItDoes) {
    // The statement after a long WITH query lies past the first few hundred bytes.
    const std::string long_cte =
        "WITH a AS (SELECT '" + std::string(600, 'x') + "') INSERT INTO t SELECT 1";
    const KindCase cases[] = {
        {"SELECT 1", StatementKind::Select},
        {"(SELECT 1) UNION SELECT 2", StatementKind::Select},
        {"TABLE t", StatementKind::Select},
        {"VALUES (1)", StatementKind::Select},
        {"SHOW search_path", StatementKind::Select},
        {"/* c */ WITH x AS (SELECT 1) SELECT * FROM x", StatementKind::Select},
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i FROM n) SELECT i FROM n",
         StatementKind::Select},
        {"WITH x AS (SELECT 'INSERT') INSERT INTO t SELECT * FROM x", StatementKind::Insert},
        {"with x as (select 1) update t set v = 1", StatementKind::Update},
        {"WITH x AS NOT MATERIALIZED (SELECT 1) DELETE FROM t", StatementKind::Delete},
        {"WITH \"insert\" AS (SELECT 1) SELECT * FROM \"insert\"", StatementKind::Select},
        {long_cte.c_str(), StatementKind::Insert},
        {"INSERT INTO t VALUES (1)", StatementKind::Insert},
        {"BEGIN", StatementKind::Transaction},
        {"COMMIT", StatementKind::Transaction},
        {"START TRANSACTION", StatementKind::Transaction},
        {"CREATE TABLE t (id int)", StatementKind::Other},
        {"WITH", StatementKind::Other},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(statement_kind(c.sql), c.kind) << c.sql;
    }
}

}  // namespace
}  // namespace kivdb::test
