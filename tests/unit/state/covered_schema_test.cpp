// The schema statements run under an enclosing record: a failed statement takes back what ran
// inside it, a successful one hands it to the statement around it, and the outermost end clears.
#include "state/covered_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivdb::test {
namespace {

using Texts = std::vector<std::string>;

TEST(CoveredSchema, FollowsTheStatementsThatRanThem) {
    // CALL p() at depth 1 runs a block at depth 2, whose statements run at depth 3.
    note_covered_schema(3, "CREATE INDEX t_a ON t (a)");
    settle_covered_schema(3, true);
    note_covered_schema(3, "ALTER TABLE t ADD COLUMN b INTEGER");
    settle_covered_schema(3, false);  // failed: gone
    note_covered_schema(3, "CREATE TABLE u (a INTEGER)");
    settle_covered_schema(3, true);
    const Texts kept = {"CREATE INDEX t_a ON t (a)", "CREATE TABLE u (a INTEGER)"};
    EXPECT_EQ(covered_schema_inside(2), kept);
    settle_covered_schema(2, true);
    EXPECT_EQ(covered_schema_inside(1), kept);
    // A block that fails takes back everything that ran inside it.
    note_covered_schema(3, "CREATE INDEX u_a ON u (a)");
    settle_covered_schema(3, true);
    settle_covered_schema(2, false);
    EXPECT_EQ(covered_schema_inside(1).size(), 2u);
    settle_covered_schema(1, true);
    EXPECT_TRUE(covered_schema_inside(1).empty());
}

TEST(CoveredSchema, RowWritesAreToldByTheirLeadingWord) {
    for (const char* text : {"INSERT INTO t VALUES (1)", "update t set a = 1", "DELETE FROM t",
                             "MERGE INTO t USING u ON true WHEN MATCHED THEN DELETE",
                             "WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", "CALL p()"}) {
        EXPECT_TRUE(is_row_write_text(text)) << text;
    }
    for (const char* text : {"CREATE INDEX t_a ON t (a)", "ALTER TABLE t ADD COLUMN c INTEGER",
                             "INSERTS", "CALLER"}) {
        EXPECT_FALSE(is_row_write_text(text)) << text;
    }
}

}  // namespace
}  // namespace kivdb::test
