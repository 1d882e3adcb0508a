// The monitoring's host figures and alerts, from fixed /proc and df texts.
#include "studio/host_figures.h"

#include <gtest/gtest.h>

#include "studio/monitor_routes.h"

namespace qorkiv {
namespace {

TEST(StudioHostFigures, CpuTimesAndPercentages) {
    // Busy is 100 + 5 + 20 and the total adds 875. The 7 in the fifth column is in neither sum,
    // and the cpu0 line is not read.
    const auto first = parse_cpu_times("cpu  100 5 20 875 7 0 0\ncpu0 1 2 3 4\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->busy, 125U);
    EXPECT_EQ(first->total, 1000U);
    // Four numbers are the least a line needs; a missing or unreadable one gives no reading at all
    // instead of a partial one.
    EXPECT_FALSE(parse_cpu_times("cpu 1 2 3\n"));
    EXPECT_FALSE(parse_cpu_times("cpu 1 2 x 4\n"));
    EXPECT_FALSE(parse_cpu_times(""));
    // Busy grew by 25 while the total grew by 100, hence 25 percent.
    EXPECT_DOUBLE_EQ(cpu_percent_between(first, CpuTimes{150, 1100}), 25.0);
    // Busy going down counts as 0; a total that did not grow gives 0.
    EXPECT_DOUBLE_EQ(cpu_percent_between(first, CpuTimes{100, 1100}), 0.0);
    EXPECT_DOUBLE_EQ(cpu_percent_between(first, CpuTimes{200, 1000}), 0.0);
    // The first reading has nothing to be compared with, so it counts as 0.
    EXPECT_DOUBLE_EQ(cpu_percent_between(std::nullopt, first), 0.0);
}

TEST(StudioHostFigures, MemoryAndDisk) {
    const std::string meminfo =
        "MemTotal:       16384000 kB\nMemFree:  100 kB\nMemAvailable:    4096000 kB\n";
    EXPECT_EQ(meminfo_kb(meminfo, "MemTotal:"), 16384000U);
    EXPECT_EQ(meminfo_kb(meminfo, "MemAvailable:"), 4096000U);
    // A label with no number after it reads as 0, not as an error.
    EXPECT_EQ(meminfo_kb("MemTotal:\n", "MemTotal:"), 0U);
    const std::string df =
        "Filesystem 1B-blocks Used Available Use% Mounted on\n"
        "/dev/sda1 10737418240 9663676416 1073741824 90% /\n";
    // The byte counts come back as whole units of 1,073,741,824 bytes, total first and used
    // second. A row with too few columns gives two zeros.
    EXPECT_EQ(parse_df_root(df), (std::pair<std::uint64_t, std::uint64_t>{10, 9}));
    EXPECT_EQ(parse_df_root("Filesystem\n/dev/sda1 1 2\n"),
              (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(StudioHostFigures, AlertsOnlyAboveTheirThresholds) {
    // This tail starts by closing the alerts array, so each expected text is its alerts followed
    // by the same rules.
    const std::string rules =
        R"(],"rules":[{"name":"CPU > 90%","threshold":90},{"name":"Disk > 85%","threshold":85},)"
        R"({"name":"Replication lag > 5s","threshold":5}]})";
    // Both figures sit exactly on their thresholds and raise nothing: the comparison is strict.
    EXPECT_EQ(alerts_json(90.0, 85.0), R"({"alerts":[)" + rules);
    EXPECT_EQ(alerts_json(3.0, 90.0),
              R"({"alerts":[{"rule":"Disk > 85%","value":90.0,"severity":"warning"})" + rules);
    // 95.25 is exact in binary, so one decimal is a tie, and rounding to even gives 95.2. The CPU
    // alert comes before the disk alert and is the critical one.
    EXPECT_EQ(alerts_json(95.25, 86.0),
              R"({"alerts":[{"rule":"CPU > 90%","value":95.2,"severity":"critical"},)"
              R"({"rule":"Disk > 85%","value":86.0,"severity":"warning"})" +
                  rules);
}

}  // namespace
}  // namespace qorkiv
