// The V$ views of statistics, parameters, workload snapshots, waits, memory and the machine.
#include <array>
#include <optional>
#include <string>

#include "catalog_views/catalog_rows.h"
#include "catalog_views/v_view_builders.h"
#include "state/instance_activity.h"
#include "persistence/system_probe.h"
#include "state/engine.h"

namespace kivdb {

using catalog::int8_col;
using catalog::relation;
using catalog::text_col;

namespace {

// The statistics in the order the views list them. Those without a counter count nothing
// this engine has (no blocks, no sorts spilled, no separate parse step) and stay 0.
struct StatisticName {
    std::string_view name;
    std::optional<SystemStat> counter;
};

constexpr std::array<StatisticName, 15> kStatistics = {{
    {"execute count", SystemStat::ExecuteCount},
    {"parse count (total)", SystemStat::ParseCount},
    {"session logical reads", std::nullopt},
    {"physical reads", std::nullopt},
    {"physical writes", SystemStat::PhysicalWrites},
    {"redo size", SystemStat::RedoSize},
    {"bytes sent via SQL*Net to client", SystemStat::BytesSent},
    {"bytes received via SQL*Net from client", SystemStat::BytesReceived},
    {"user commits", SystemStat::UserCommits},
    {"user rollbacks", SystemStat::UserRollbacks},
    {"sorts (memory)", std::nullopt},
    {"sorts (disk)", std::nullopt},
    {"table scan rows gotten", std::nullopt},
    {"db block gets", std::nullopt},
    {"consistent gets", std::nullopt},
}};

std::string statistic_value(const Engine& engine, const StatisticName& statistic) {
    return statistic.counter ? v_num(engine.activity->counters.value(*statistic.counter)) : "0";
}

QueryResult named_values(std::vector<ResultRow> rows) {
    return relation({text_col("NAME"), int8_col("VALUE")}, std::move(rows));
}

}  // namespace

QueryResult v_sesstat(const Engine& engine) {
    const std::string sid = v_num(engine.statement().asking_session);
    std::vector<ResultRow> rows;
    for (const StatisticName& statistic : kStatistics) {
        rows.push_back({sid, std::string(statistic.name), statistic_value(engine, statistic)});
    }
    return relation({int8_col("SID"), text_col("STATISTIC_NAME"), int8_col("VALUE")},
                    std::move(rows));
}

QueryResult v_sysstat(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const StatisticName& statistic : kStatistics) {
        rows.push_back({std::string(statistic.name), statistic_value(engine, statistic)});
    }
    return relation({text_col("STATISTIC_NAME"), int8_col("VALUE")}, std::move(rows));
}

QueryResult v_parameter(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const ParameterEntry& parameter : engine.dictionary.parameters) {
        rows.push_back({parameter.name, parameter.value, parameter.description});
    }
    return relation({text_col("NAME"), text_col("VALUE"), text_col("DESCRIPTION")},
                    std::move(rows));
}

QueryResult v_awr_snapshot(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const WorkloadSnapshot& snapshot : engine.features.workload_snapshots) {
        rows.push_back({v_num(snapshot.id), v_num(snapshot.taken_at), v_num(snapshot.queries),
                        v_num(snapshot.other)});
    }
    return relation({int8_col("SNAP_ID"), int8_col("SNAP_TIME"), int8_col("TOTAL_QUERIES"),
                     int8_col("TOTAL_TIME_US")},
                    std::move(rows));
}

// The engine records no waits: a statement never waits inside the engine but for the
// transaction turn, which is reported by its own error.
QueryResult v_system_event(const Engine&) {
    return relation({text_col("EVENT"), int8_col("TOTAL_WAITS"), int8_col("TIME_WAITED_MICRO"),
                     int8_col("AVERAGE_WAIT_MICRO")});
}

QueryResult v_osstat(const Engine& engine) {
    const CpuTimes times = cpu_times();
    std::vector<ResultRow> rows = {
        {"NUM_CPUS", v_num(engine.activity->num_cpus.load())},
        {"IDLE_TIME", v_num(times.idle)},
        {"BUSY_TIME", v_num(times.busy)},
        {"PHYSICAL_MEMORY_BYTES", v_num(engine.activity->memory_bytes.load())},
    };
    return relation({text_col("STAT_NAME"), int8_col("VALUE")}, std::move(rows));
}

QueryResult v_sga(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const SgaComponent& component : engine.dictionary.sga_components) {
        rows.push_back({component.name, v_num(component.bytes)});
    }
    return named_values(std::move(rows));
}

QueryResult v_pgastat(const Engine&) {
    return named_values({{"aggregate PGA target parameter", "0"},
                         {"aggregate PGA auto target", "0"},
                         {"total PGA allocated", "0"},
                         {"total PGA used for SQL workareas", "0"}});
}

}  // namespace kivdb
