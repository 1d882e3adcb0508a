// The tag a row set ends with: a statement's own tag (a view's label included) when it reads
// as one, else "SELECT n"; a message that is no tag never reaches the client as one.
#include <gtest/gtest.h>

#include "pg/backend_messages.h"

namespace qorkiv {
namespace {

TEST(RowSetTag, KeepsOwnTagsAndLabelsAndRefusesOtherMessages) {
    struct Case {
        const char* message;
        const char* tag;
    };
    const Case cases[] = {
        {"V$KIVGATE", "V$KIVGATE"}, {"V$AQ_QUEUES", "V$AQ_QUEUES"},
        {"SHOW 2", "SHOW 2"},       {"SHOW KIVPOUND", "SHOW KIVPOUND"},
        {"", "SELECT 3"},           {"SELECT 7", "SELECT 3"},
        {"$V", "SELECT 3"},         {"DEQUEUED from q", "SELECT 3"},
        {"V$X;DROP", "SELECT 3"},   {"V$X\n", "SELECT 3"},
    };
    for (const Case& c : cases) {
        kivdb::QueryResult result =
            kivdb::QueryResult::rowset({{"a", 25, kivdb::ValueType::Text}}, {{"1"}, {"2"}, {"3"}});
        result.message = c.message;
        EXPECT_EQ(row_set_tag(result, result.rows.size()), c.tag) << c.message;
        EXPECT_EQ(command_complete_tag(result), c.tag) << c.message;
    }
    EXPECT_EQ(command_complete_tag(kivdb::QueryResult::command("DROP PUBLICATION")),
              "DROP PUBLICATION");
}

}  // namespace
}  // namespace qorkiv
