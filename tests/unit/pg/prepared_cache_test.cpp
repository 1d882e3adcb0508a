// The session's bounded cache of prepared statements.
#include "pg/prepared_cache.h"

#include <gtest/gtest.h>

namespace kivdb::test {

namespace {

qorkiv::PreparedStatement statement(const std::string& name, const std::string& query) {
    return {name, query, 0, {}, std::nullopt};
}

// With room for two, touching "a" leaves "b" as the oldest, so inserting "c" evicts "b".
TEST(PreparedCache, EvictsTheLeastRecentlyUsed) {
    qorkiv::PreparedStatementCache cache(2);
    qorkiv::prepared_cache_insert(cache, "a", statement("a", "SELECT 1"));
    qorkiv::prepared_cache_insert(cache, "b", statement("b", "SELECT 2"));
    ASSERT_NE(qorkiv::prepared_cache_touch(cache, "a"), nullptr);
    qorkiv::prepared_cache_insert(cache, "c", statement("c", "SELECT 3"));
    EXPECT_NE(qorkiv::prepared_cache_lookup(cache, "a"), nullptr);
    EXPECT_EQ(qorkiv::prepared_cache_lookup(cache, "b"), nullptr);
    // One touch makes one use; neither the insert nor the lookup just above adds to the count.
    EXPECT_EQ(cache.statements.at("a").use_count, 1u);

    // Replacing a cached name in a full cache evicts nothing.
    qorkiv::prepared_cache_insert(cache, "c", statement("c", "SELECT 4"));
    EXPECT_EQ(cache.statements.size(), 2u);
    EXPECT_EQ(qorkiv::prepared_cache_lookup(cache, "c")->query, "SELECT 4");
    // The order list runs from least to most recently used, so its front is the next to be
    // evicted. It must name the same statements as the map, and replacing "c" must not list it
    // twice.
    EXPECT_EQ(cache.order, (std::list<std::string>{"a", "c"}));

    // A lookup does not count as a use.
    ASSERT_NE(qorkiv::prepared_cache_lookup(cache, "a"), nullptr);
    qorkiv::prepared_cache_insert(cache, "d", statement("d", "SELECT 5"));
    // "a" was looked up just before the insert and still went, because a lookup leaves it at the
    // front of the order.
    EXPECT_EQ(qorkiv::prepared_cache_lookup(cache, "a"), nullptr);

    qorkiv::prepared_cache_remove(cache, "b");  // evicted earlier: nothing changes
    qorkiv::prepared_cache_remove(cache, "c");
    // Removal has to take the name out of the order list as well as the map, or a later eviction
    // would pick a statement that is gone.
    EXPECT_EQ(cache.order, (std::list<std::string>{"d"}));
    EXPECT_EQ(qorkiv::prepared_cache_touch(cache, "nosuch"), nullptr);
}

// A limit of 0 behaves as 1: the second insert displaces the first statement, and the newest stays
// available to the session.
TEST(PreparedCache, SizeZeroStillHoldsOne) {
    qorkiv::PreparedStatementCache cache(0);
    qorkiv::prepared_cache_insert(cache, "", statement("", "SELECT 1"));
    qorkiv::prepared_cache_insert(cache, "x", statement("x", "SELECT 2"));
    EXPECT_EQ(cache.statements.size(), 1u);
    EXPECT_NE(qorkiv::prepared_cache_lookup(cache, "x"), nullptr);
}

}  // namespace

}  // namespace kivdb::test
