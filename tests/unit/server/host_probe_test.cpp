// Reading tool output at start-up and planning capacity from host facts.
#include "main/host_probe.h"

#include <gtest/gtest.h>

#include "main/capacity_plan.h"
#include "main/port_discovery.h"

namespace kivdb::test {

// Checks text parsers for ss and df output against literal samples, then runs
// compute_capacity_plan over a table of host sizes and settings. Nothing here runs a tool or reads
// the real host, so the results do not depend on the machine. Input that cannot be parsed gives a
// fallback, "unknown process" or 0, instead of an error.
TEST(PortDiscovery, OccupantFromSsOutput) {
    EXPECT_EQ(
        qorkiv::parse_ss_occupant("State Recv-Q\nLISTEN 0 users:((\"postgres\",pid=1234,fd=5))\n"),
        "postgres (PID 1234)");
    EXPECT_EQ(qorkiv::parse_ss_occupant("users:((\"nginx\"))"), "nginx");
    EXPECT_EQ(qorkiv::parse_ss_occupant("LISTEN 0 128"), "unknown process");
    EXPECT_EQ(qorkiv::parse_ss_occupant("users:((\"cut"), "unknown process");
}

TEST(HostProbe, DfOutputs) {
    EXPECT_EQ(qorkiv::parse_df_avail_output("Avail\n   987  \n"), 987u);
    EXPECT_EQ(qorkiv::parse_df_avail_output("Avail\nabc\n"), 0u);
    EXPECT_EQ(qorkiv::parse_df_avail_output("Avail"), 0u);
    // This form counts 1K blocks, so the Available column is scaled: 60 becomes 61440 bytes. The
    // other parser returns its number unscaled.
    EXPECT_EQ(qorkiv::parse_df_k_output("Filesystem 1K-blocks Used Available Use% Mounted\n"
                                        "/dev/sda1 100 40 60 40% /\n"),
              60u * 1024);
    EXPECT_EQ(qorkiv::parse_df_k_output("h\n/dev/sda1 100 40\n"), 0u);
}

// One table row: the first four fields are inputs, the rest the expected plan. Rows are filled by
// position, so the field order must match the table.
struct PlanCase {
    std::uint64_t memory;
    std::uint64_t cores;
    std::uint32_t max_connections;
    std::uint64_t speedo;
    std::uint64_t max_result_rows;
    std::uint64_t max_query_time;
    std::uint32_t lock_timeout;
    std::uint64_t handler_mib;
    std::uint64_t pool;
    const char* config_text;
};

// The rows fit one result row per 4096 bytes of memory with a floor of 500000: 2048004096 bytes
// give 500001, one byte less gives 500000. Query time fits 10 per GiB from 300 up (31 GiB gives
// 310), lock timeout twice the cores from 5 up.
TEST(CapacityPlan, Table) {
    constexpr std::uint64_t GiB = 1ULL << 30;
    const PlanCase cases[] = {
        {8 * GiB, 4, 100, 0, 2097152, 300, 8, 8, 100, "auto"},
        {2 * GiB, 1, 100, 0, 524288, 300, 5, 4, 100, "auto"},
        {256 * GiB, 64, 100, 0, 67108864, 2560, 128, 32, 128, "auto"},
        {31 * GiB, 3, 100, 0, 8126464, 310, 6, 16, 100, "auto"},
        {2048004096, 2, 100, 0, 500001, 300, 5, 4, 100, "auto"},
        {2048004095, 2, 100, 0, 500000, 300, 5, 4, 100, "auto"},
        {0, 2, 100, 0, 500000, 300, 5, 4, 100, "auto"},
        {8 * GiB, 4, 100, 50, 2097152, 300, 8, 8, 50, "50"},
        {8 * GiB, 4, 100, 500, 2097152, 300, 8, 8, 100, "500"},
        {8 * GiB, 4, 0, 4, 2097152, 300, 8, 8, 0, "4"},
    };
    for (const auto& c : cases) {
        qorkiv::ServerConfig config;
        config.max_connections = c.max_connections;
        config.operation_speedo_meter = c.speedo;
        const auto plan = qorkiv::compute_capacity_plan({c.memory, c.cores, 0}, config);
        EXPECT_EQ(plan.max_result_rows, c.max_result_rows) << c.memory;
        EXPECT_EQ(plan.max_query_time, c.max_query_time) << c.memory;
        EXPECT_EQ(plan.lock_timeout, c.lock_timeout) << c.cores;
        EXPECT_EQ(plan.handler_stack, c.handler_mib << 20) << c.memory;
        // A configured speedo is capped by max_connections: 500 against 100 gives 100, and 4
        // against 0 gives 0. With 0 the size is automatic and may exceed max_connections, as 128
        // does on 64 cores.
        EXPECT_EQ(plan.pool_size, c.pool) << c.memory << " " << c.speedo;
        EXPECT_EQ(plan.pool_config_text, c.config_text);
        // Free disk is passed as 0 in each case, yet the plan reports 1 GiB.
        EXPECT_EQ(plan.free_disk, GiB);
    }
    EXPECT_EQ(qorkiv::main_stack_bytes(0), 32ULL << 20);
    EXPECT_EQ(qorkiv::main_stack_bytes(8 * GiB), 64ULL << 20);
}

}  // namespace kivdb::test
