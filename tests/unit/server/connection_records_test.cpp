// The connection registry and the slow-query history ring.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pg/connection_registry.h"
#include "pg/query_history.h"

namespace kivdb::test {

TEST(ConnectionRegistry, IdsAndCurrentQuery) {
    qorkiv::ConnectionRegistry registry;
    const auto a = registry.register_connection("127.0.0.1:1");
    const auto b = registry.register_connection("");
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    registry.remove(a);
    EXPECT_EQ(registry.register_connection("x"), 3u);

    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += "é";
    EXPECT_EQ(registry.entry(99), nullptr);
    const auto entry = registry.entry(b);
    ASSERT_NE(entry, nullptr);
    qorkiv::ConnectionRegistry::set_current_query(*entry, long_text, "abc");
    auto entries = registry.snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second.current_query.size(), 400u);  // 200 two-byte characters
    EXPECT_EQ(entries[0].second.query_count, 1u);
    EXPECT_EQ(entries[0].second.sql_id, "abc");
    qorkiv::ConnectionRegistry::set_idle(*entry, true);
    EXPECT_TRUE(registry.in_transaction(b));
    entries = registry.snapshot();
    EXPECT_EQ(entries[0].second.sql_id, "");
    EXPECT_EQ(entries[0].second.current_query.size(), 400u);  // kept between statements

    // A session's handle outlives its removal; the registry no longer lists it.
    registry.remove(b);
    qorkiv::ConnectionRegistry::set_current_query(*entry, "SELECT 1");
    EXPECT_FALSE(registry.in_transaction(b));
    EXPECT_EQ(registry.snapshot().size(), 1u);
}

// The console lists the sessions from the registry alone, without the engine lock, while every
// session updates its entry per statement and sessions come and go: each listed entry is one
// statement's whole update (its text, count and id written together), never a mix of two.
TEST(ConnectionRegistry, ListedBesideSessionsUpdatingTheirEntries) {
    qorkiv::ConnectionRegistry registry;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread lister([&] {
        while (!done.load()) {
            for (const auto& [id, info] : registry.snapshot()) {
                const std::string count = std::to_string(info.query_count);
                if (info.query_count != 0 && (info.current_query != "SELECT " + count ||
                                              (!info.sql_id.empty() && info.sql_id != count))) {
                    ++torn;
                }
            }
        }
    });
    std::vector<std::thread> sessions;
    for (int s = 0; s < 4; ++s) {
        sessions.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                const auto id = registry.register_connection("127.0.0.1:5432");
                const auto entry = registry.entry(id);
                for (int n = 1; n <= 50; ++n) {
                    const std::string count = std::to_string(n);
                    qorkiv::ConnectionRegistry::set_current_query(*entry, "SELECT " + count, count);
                    qorkiv::ConnectionRegistry::set_idle(*entry, n % 2 == 0);
                }
                registry.remove(id);
            }
        });
    }
    for (std::thread& session : sessions) session.join();
    done.store(true);
    lister.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(registry.snapshot().empty());
}

TEST(QueryHistory, RingKeepsLatestNewestFirst) {
    qorkiv::QueryHistory history(100);
    for (int i = 1; i <= 101; ++i) history.record_query_history({std::to_string(i), "p", 1, 0});
    const auto all = history.recent_queries(1000);
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front().sql, "101");
    EXPECT_EQ(all.back().sql, "2");

    qorkiv::QueryHistory small(100);
    for (int i = 1; i <= 3; ++i) small.record_query_history({std::to_string(i), "p", 1, 0});
    const auto three = small.recent_queries(10);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].sql, "3");
    EXPECT_EQ(three[2].sql, "1");
}

}  // namespace kivdb::test
