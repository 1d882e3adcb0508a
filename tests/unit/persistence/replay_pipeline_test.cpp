// The read-ahead replay: records reach the applier in log order, each with its own preparation,
// and the outcome counts what was applied.
#include "persistence/replay_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/persistence.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

struct Length final : ReplayPreparation {
    explicit Length(std::size_t n) : bytes(n) {}
    std::size_t bytes;
};

TEST(ReplayPipeline, AppliesInLogOrderWithEachRecordsPreparation) {
    TempDir dir;
    std::vector<std::string> written;
    {
        auto p = open_persistence(dir.path());
        ASSERT_TRUE(p.ok()) << p.error();
        // Records of very different sizes, so that workers finish them out of order, over
        // more text than the read-ahead window holds.
        for (int i = 0; i < 600; ++i) {
            written.push_back("INSERT " + std::to_string(i) +
                              std::string(i % 7 == 0 ? 400'000 : 3, 'x'));
            ASSERT_TRUE(wal_append(p->wal, written.back()).ok());
        }
        ASSERT_TRUE(wal_flush(p->wal).ok());
    }
    std::vector<std::string> applied;
    bool every_preparation_matched = true;
    const RecordReplay replay{
        [](std::string_view sql) -> std::unique_ptr<ReplayPreparation> {
            if (sql.size() % 2 == 0) return nullptr;  // some records need no preparation
            return std::make_unique<Length>(sql.size());
        },
        [&](const RecordPlace&, std::string_view sql, std::unique_ptr<ReplayPreparation> prepared) {
            const auto* length = dynamic_cast<const Length*>(prepared.get());
            every_preparation_matched &= sql.size() % 2 == 0
                                             ? prepared == nullptr
                                             : length != nullptr && length->bytes == sql.size();
            applied.emplace_back(sql);
            return ok_status();
        }};
    auto outcome = replay_wal_ahead(replay, dir.path(), 100, std::nullopt);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->replayed, 500u);
    EXPECT_EQ(outcome->highest_lsn, 600u);
    EXPECT_FALSE(outcome->damage);
    EXPECT_TRUE(every_preparation_matched);
    EXPECT_EQ(applied, std::vector<std::string>(written.begin() + 100, written.end()));
}

}  // namespace
}  // namespace kivdb::test
