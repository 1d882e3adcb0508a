// The engine's initial state and the capacity tuning table it is sized by.
#include "state/engine.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/capacity.h"

namespace kivdb::test {

// Pins the state a newly built engine starts in and the arithmetic that turns memory, processors
// and disk into capacity limits. The engine tests read fields straight after construction, with no
// statement run, so a changed default shows up here first. The capacity tests call
// compute_tuning_table with explicit machine sizes, first one small plan in full, then pairs of
// inputs around the points where a slot's value starts to move.
TEST(Engine, FreshEngineHoldsTheDefaultDatabaseAndAdministrator) {
    const Engine engine("verifier-text");
    // Fatal on purpose: the next line binds a reference to element 0, which would be undefined on
    // an empty list.
    ASSERT_EQ(engine.users.size(), 1U);
    const UserAccount& admin = engine.users[0];
    EXPECT_EQ(admin.name, "admin");
    EXPECT_EQ(admin.password, "verifier-text");
    EXPECT_TRUE(admin.superuser && admin.login && admin.createdb && admin.createrole);
    EXPECT_FALSE(admin.valid_until.has_value());
    EXPECT_EQ(engine.store().name, "kivdb");
    EXPECT_TRUE(engine.store().tables.empty());
    EXPECT_EQ(engine.current_database, "kivdb");
    EXPECT_EQ(engine.current_user, "admin");
    EXPECT_EQ(engine.current_schema, "public");
    // The inner quotes are part of the stored text, so the first entry is the quoted identifier
    // "$user", not a bare $user.
    EXPECT_EQ(engine.search_path, (std::vector<std::string>{"\"$user\"", "public"}));
    ASSERT_EQ(engine.schemas.size(), 1U);
    EXPECT_EQ(engine.schemas[0].owner, "admin");
    EXPECT_FALSE(engine.transaction.in_transaction);
    EXPECT_EQ(engine.settings.max_result_rows, 500000U);
    EXPECT_EQ(engine.settings.max_query_time_sec, 300U);
    EXPECT_TRUE(engine.settings.migration_enabled);
    EXPECT_FALSE(engine.settings.kivpound_enabled);
    EXPECT_EQ(engine.settings.kivpound_mode, KivpoundMode::Hash);
    EXPECT_EQ(engine.settings.kivpound_threshold, 10000U);
    EXPECT_EQ(engine.settings.kivpound_table, "history");
    EXPECT_TRUE(engine.module_registry.empty());
    EXPECT_EQ(engine.statement_log, nullptr);
    EXPECT_EQ(engine.persistence(), nullptr);

    const DictionarySeed& seed = engine.dictionary;
    ASSERT_EQ(seed.sessions.size(), 1U);
    EXPECT_EQ(seed.sessions[0].session_id, 1U);
    EXPECT_EQ(seed.parameters.size(), 17U);
    EXPECT_EQ(seed.parameters.front().name, "db_name");
    EXPECT_EQ(seed.parameters.back().value, "/var/lib/veltra/wallet");
    EXPECT_EQ(seed.sga_components.size(), 4U);
    EXPECT_EQ(seed.redo_log_groups.size(), 3U);
    EXPECT_EQ(seed.system_statistics.size(), 15U);
    EXPECT_EQ(engine.tablespaces.at(0).name, "SYSTEM");
    EXPECT_EQ(engine.editions.at(0).name, "ORA$BASE");
    EXPECT_EQ(engine.wallet_status, "CLOSED");

    // These agree with the plan for a 1 GiB disk checked below: the budget is one percent of
    // 1073741824 bytes, rounded down to 10737418.
    const PageStoreSizes& sizes = engine.page_store_sizes;
    EXPECT_EQ(sizes.page_count, 4096U);
    EXPECT_EQ(sizes.disk_budget, 10737418U);
    EXPECT_EQ(sizes.fanout, 65536U);
    EXPECT_EQ(sizes.shards, 128U);
    EXPECT_EQ(sizes.bucket_count, 64U);
    EXPECT_EQ(sizes.page_size, 4096U);
    EXPECT_EQ(sizes.block_size, 32768U);
}

TEST(Engine, InternalEnginesMatchNoPasswordAndKeepTheDataDirectory) {
    Engine parent;
    // Set to a distinctive path so that the comparison at the end proves the value was carried
    // over; two defaults would match anyway.
    parent.data_directory = "/srv/data";
    const auto engine = make_internal_engine(parent);
    EXPECT_EQ(engine->users.at(0).password, "!");
    EXPECT_EQ(engine->settings.max_result_rows, 500000U);
    EXPECT_EQ(engine->data_directory, parent.data_directory);
}

TEST(Capacity, DefaultPlanSlots) {
    // Arguments are memory in bytes, processor count and disk in bytes. With 64 MiB, one row per
    // 4096 bytes would give only 16384, so the 500000 expected below is the lower bound at work.
    const KivCapacity table = compute_tuning_table(64ULL << 20, 2, 1ULL << 30);
    EXPECT_EQ(table.slot(KivCapacity::kPageCount), 4096U);
    EXPECT_EQ(table.slot(KivCapacity::kPageStoreDiskBudget), 10737418U);
    EXPECT_EQ(table.slot(KivCapacity::kMaxResultRows), 500000U);
    EXPECT_EQ(table.slot(KivCapacity::kLockTimeoutSeconds), 5U);
    EXPECT_EQ(table.slot(KivCapacity::kMaxQueryTimeSeconds), 300U);
    EXPECT_EQ(table.slot(KivCapacity::kMainStackBytes), 32ULL << 20);
    EXPECT_EQ(table.slot(KivCapacity::kStudioStackBytes), 16ULL << 20);
    EXPECT_EQ(table.slot(KivCapacity::kHandlerStackBytes), 4ULL << 20);
    EXPECT_EQ(table.slot(KivCapacity::kWorkerStackBytes), 4ULL << 20);
    EXPECT_EQ(table.packed_count_low(), 64U);
    EXPECT_EQ(table.packed_count_high(), 3U);
    // Compared with float tolerance because 0.001 has no exact binary form.
    EXPECT_FLOAT_EQ(table.packed_factor_low(), 4.0F);
    EXPECT_FLOAT_EQ(table.packed_factor_high(), 0.001F);
    EXPECT_EQ(table.slot(KivCapacity::kSlotCount), 0U);
}

TEST(Capacity, SlotsFollowTheirBoundaries) {
    // The first three fields follow the parameter order of compute_tuning_table. The expected
    // number is in the slot's own unit: seconds, rows, MiB or bytes.
    struct Case {
        std::uint64_t memory, processors, disk;
        std::size_t slot;
        std::uint64_t expected;
    };
    constexpr std::uint64_t kGiB = 1ULL << 30;
    // Lock timeout is two seconds per processor but at least 5, so 1 gives 5 and 3 gives 6. Result
    // rows are memory / 4096 above the floor: 2048004096 / 4096 = 500001, while one byte less
    // stays at 500000. Query time is 10 seconds per GiB from a floor of 300, hence 310 at 31 GiB.
    // The main stack doubles exactly at 4 GiB.
    const Case cases[] = {
        {kGiB, 1, kGiB, KivCapacity::kLockTimeoutSeconds, 5},
        {kGiB, 3, kGiB, KivCapacity::kLockTimeoutSeconds, 6},
        {kGiB, 16, kGiB, KivCapacity::kLockTimeoutSeconds, 32},
        {2048004095, 2, kGiB, KivCapacity::kMaxResultRows, 500000},
        {2048004096, 2, kGiB, KivCapacity::kMaxResultRows, 500001},
        {30 * kGiB, 2, kGiB, KivCapacity::kMaxQueryTimeSeconds, 300},
        {31 * kGiB, 2, kGiB, KivCapacity::kMaxQueryTimeSeconds, 310},
        {kGiB, 2, kGiB, KivCapacity::kStatementMemoryMib, 64},
        {24 * kGiB, 2, kGiB, KivCapacity::kStatementMemoryMib, 1536},
        {kGiB, 2, 25 * kGiB, KivCapacity::kPageStoreDiskBudget, 268435456},
        {4 * kGiB - 1, 2, kGiB, KivCapacity::kMainStackBytes, 32ULL << 20},
        {4 * kGiB, 2, kGiB, KivCapacity::kMainStackBytes, 64ULL << 20},
        {4 * kGiB, 2, kGiB, KivCapacity::kWorkerStackBytes, 8ULL << 20},
        {64 * kGiB, 2, kGiB, KivCapacity::kHandlerStackBytes, 32ULL << 20},
    };
    for (const Case& c : cases) {
        // Non-fatal, so one run reports each failing row; the streamed inputs tell the rows apart.
        EXPECT_EQ(compute_tuning_table(c.memory, c.processors, c.disk).slot(c.slot), c.expected)
            << "memory " << c.memory << " processors " << c.processors << " slot " << c.slot;
    }
}

}  // namespace kivdb::test
