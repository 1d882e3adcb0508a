// The views of the records that last read the same after a checkpoint and a reopen as before:
// the records come back from the checkpoint's re-logged statements, not from the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../persistence/attached_engine.h"
#include "../persistence/temp_dir.h"
#include "persistence/engine_persistence.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Creates one record of each kind under test, reads them through their views, takes a checkpoint,
// and reads them again from a second engine on the same directory. Both readings are held to the
// same expected rows, so a record lost or altered by the checkpoint shows as a difference. The
// statements run in order, because the graph, the indexes and the INMEMORY setting need their
// tables first.
const char* const kRecords[] = {
    "CREATE PLUGGABLE DATABASE hr ADMIN USER hr_admin IDENTIFIED BY 'Pw-hr-1'",
    "CREATE DISKGROUP data HIGH REDUNDANCY DISK '/dev/sda'",
    "CREATE TABLE persons (id INTEGER, name TEXT)",
    "CREATE PROPERTY GRAPH social VERTEX TABLES (persons KEY (id))",
    "CREATE SHARDED TABLE orders (id INTEGER, region TEXT) SHARDS 8",
    "CREATE TABLE shops (id INTEGER, loc TEXT)",
    "CREATE SPATIAL INDEX shops_loc ON shops(loc) SRID=3857",
    "CREATE BITMAP INDEX orders_region ON orders(region)",
    "ALTER TABLE persons INMEMORY",
    "CREATE TICKET customer='Acme' subject='No power'",
};

struct ViewCase {
    const char* query;
    std::vector<ResultRow> rows;
};

// Rows are compared in order, so the query that returns two of them sorts by name. The spatial
// index is listed under the type RTREE.
const ViewCase kViews[] = {
    {"SELECT pdb_name, open_mode FROM v$pdbs", {{"hr", "MOUNTED"}}},
    {"SELECT pdb_name, admin_user FROM dba_pdbs", {{"hr", "hr_admin"}}},
    {"SELECT name, redundancy FROM v$asm_diskgroup", {{"data", "HIGH"}}},
    {"SELECT * FROM v$graph", {{"social", "1", "0"}}},
    {"SELECT index_name, index_type FROM dba_indexes ORDER BY index_name",
     {{"orders_region", "BITMAP"}, {"shops_loc", "RTREE"}}},
    {"SELECT * FROM v$im_segments", {{"persons", "INMEMORY"}}},
    {"SELECT ticket_id, status, subject FROM kivdb_tickets", {{"1", "OPEN", "No power"}}},
};

// The when label tells a record that was wrong from the start from one lost on reopening. A failed
// ASSERT leaves just this helper, not the calling test.
void expect_views(Engine& engine, const char* when) {
    for (const ViewCase& view : kViews) {
        const QueryResult result = execute_sql(engine, view.query);
        ASSERT_TRUE(result.ok) << when << ": " << view.query << ": " << result.message;
        EXPECT_EQ(result.rows, view.rows) << when << ": " << view.query;
    }
}

TEST(RecordViews, ReadTheSameAfterACheckpointAndAReopen) {
    // Declared outside the inner block so that the directory outlives the first engine and is
    // still there for the second.
    TempDir dir;
    {
        auto engine = attached(dir);
        for (const char* sql : kRecords) {
            const QueryResult made = execute_sql(*engine, sql);
            ASSERT_TRUE(made.ok) << sql << ": " << made.message;
        }
        expect_views(*engine, "before");
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    // The first engine went out of scope with the block, so what this one shows was read back from
    // the directory.
    auto engine = attached(dir);
    expect_views(*engine, "after");
}

}  // namespace
}  // namespace kivdb::test
