// The record that opens a checkpoint's re-logged block: read back exactly, and no other text
// (a client's statement behind the same comment among them) reads as one.
#include "persistence/relog_block.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kivdb::test {

TEST(RelogBlock, ReadsBackWhatItWrote) {
    const std::string text = relog_block_text({41, 57});
    EXPECT_EQ(text, "-- CHECKPOINT AT LSN 41 RELOGGED THROUGH LSN 57");
    const std::optional<RelogBlock> block = read_relog_block(text);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->checkpoint_lsn, 41u);
    EXPECT_EQ(block->last_lsn, 57u);
}

TEST(RelogBlock, OtherTextsOpenNoBlock) {
    for (const std::string_view text : {
             "-- CHECKPOINT AT LSN 41 RELOGGED THROUGH LSN 57\nINSERT INTO t VALUES (1)",
             "-- CHECKPOINT AT LSN 41 RELOGGED THROUGH LSN ",
             "-- CHECKPOINT AT LSN x RELOGGED THROUGH LSN 57",
             "-- CHECKPOINT AT LSN 41",
             "/*time zone UTC*/ -- CHECKPOINT AT LSN 41 RELOGGED THROUGH LSN 57",
             "CREATE USER boss",
         }) {
        EXPECT_FALSE(read_relog_block(text).has_value()) << text;
    }
}

}  // namespace kivdb::test
