// The page store: overwrites, refusals (unknown table, long key, full log), root and split page
// ids, splits that keep their own page, and table names that share a long prefix.
#include "dml/page_store.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {
namespace {

TEST(PageStore, RecordsOverwritesAndRefuses) {
    PageStore store;
    EXPECT_FALSE(store.insert("t", "1", 0));  // never registered
    EXPECT_FALSE(store.lookup("t", "1"));
    EXPECT_EQ(store.resident_frames(), 0U);  // nothing allocated before first use
    ASSERT_TRUE(store.register_table("t"));
    ASSERT_TRUE(store.register_table("t"));
    EXPECT_TRUE(store.insert("t", "1", 7));
    EXPECT_TRUE(store.insert("t", "1", 9));  // the same key again: the later position
    EXPECT_EQ(store.lookup("t", "1"), 9U);
    EXPECT_FALSE(store.lookup("t", "2"));
    EXPECT_FALSE(store.lookup("other", "1"));

    const std::string longest(4096, 'k');
    const std::size_t logged = store.log_position();
    EXPECT_FALSE(store.insert("t", longest + "k", 1));
    EXPECT_EQ(store.log_position(), logged);      // a refused key leaves the log alone
    EXPECT_FALSE(store.insert("t", longest, 1));  // accepted length, but no page holds it
}

TEST(PageStore, FullLogRefusesEveryInsert) {
    PageStore store(
        PageStoreLimits{.frames = 4, .log_bytes = 50, .tables = 4, .max_key_bytes = 64});
    ASSERT_TRUE(store.register_table("t"));
    EXPECT_TRUE(store.insert("t", "a", 1));  // 21 bytes
    EXPECT_TRUE(store.insert("t", "b", 2));  // 42 bytes
    EXPECT_FALSE(store.insert("t", "c", 3));
    EXPECT_FALSE(store.insert("t", "a", 9));
    EXPECT_EQ(store.lookup("t", "a"), 1U);
    EXPECT_FALSE(store.lookup("t", "c"));
}

TEST(PageStore, RootIdsAndSplitsKeepEveryRootResident) {
    EXPECT_EQ(PageStore::root_page_id(0), 1000U);
    EXPECT_EQ(PageStore::root_page_id(1), 1100U);
    PageStore store(
        PageStoreLimits{.frames = 64, .log_bytes = 1 << 20, .tables = 16, .max_key_bytes = 64});
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(store.register_table(name));
    ASSERT_TRUE(store.insert("b", "kb", 11));
    ASSERT_TRUE(store.insert("c", "kc", 12));
    // Enough keys for several splits of a's root; every split takes a fresh id of its own.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(store.insert("a", "key" + std::to_string(i), static_cast<std::uint64_t>(i)));
    }
    EXPECT_GT(store.resident_frames(), 4U);
    EXPECT_EQ(store.lookup("b", "kb"), 11U);
    EXPECT_EQ(store.lookup("c", "kc"), 12U);
    // The last key went to the root or to a sibling: found with its position, or a miss.
    const auto last = store.lookup("a", "key1999");
    EXPECT_TRUE(!last || *last == 1999U);
}

// Keys stored in descending order each sort below the first key a split moves, so even the key
// that splits the root stays in it and is found at once. Stored again, every key answers its
// latest position or misses, never a position it had before.
TEST(PageStore, SplitsSendKeysByTheMovedFirstKeyAndOverwritesNeverGoStale) {
    PageStore store(
        PageStoreLimits{.frames = 64, .log_bytes = 1 << 20, .tables = 4, .max_key_bytes = 64});
    ASSERT_TRUE(store.register_table("t"));
    const auto key = [](int i) { return "key" + std::to_string(1000 + i); };
    for (int i = 999; i >= 0; --i) {
        ASSERT_TRUE(store.insert("t", key(i), std::uint64_t(i)));
        ASSERT_EQ(store.lookup("t", key(i)), std::uint64_t(i)) << key(i);
    }
    EXPECT_GT(store.resident_frames(), 2U);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store.insert("t", key(i), std::uint64_t(i) + 5000));
    int found = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::optional<std::uint64_t> at = store.lookup("t", key(i));
        if (!at) continue;
        EXPECT_EQ(*at, std::uint64_t(i) + 5000) << key(i);
        ++found;
    }
    EXPECT_GT(found, 100);
}

TEST(PageStore, SplitNeverEvictsThePageItSplits) {
    PageStore store(
        PageStoreLimits{.frames = 1, .log_bytes = 1 << 20, .tables = 4, .max_key_bytes = 64});
    ASSERT_TRUE(store.register_table("t"));
    int stored = 0;
    while (store.insert("t", "key" + std::to_string(stored), static_cast<std::uint64_t>(stored))) {
        ++stored;
    }
    ASSERT_GT(stored, 100);
    // The full root could not split (its frame is the only one) and is still intact.
    EXPECT_EQ(store.lookup("t", "key0"), 0U);
    EXPECT_EQ(store.lookup("t", "key" + std::to_string(stored - 1)),
              static_cast<std::uint64_t>(stored - 1));
    // Once unpinned, the root is the frame the next table's root takes: t then misses.
    EXPECT_TRUE(store.register_table("u"));
    EXPECT_FALSE(store.lookup("t", "key0"));
    EXPECT_FALSE(store.insert("t", "key0", 0));
}

TEST(PageStore, LongNamesWithACommonPrefixNeverAlias) {
    PageStore store;
    const std::string prefix(200, 'n');
    ASSERT_TRUE(store.register_table(prefix + "_one"));
    ASSERT_TRUE(store.register_table(prefix + "_two"));
    ASSERT_TRUE(store.insert(prefix + "_one", "1", 5));
    EXPECT_EQ(store.lookup(prefix + "_one", "1"), 5U);
    EXPECT_FALSE(store.lookup(prefix + "_two", "1"));
}

}  // namespace
}  // namespace kivdb::test
