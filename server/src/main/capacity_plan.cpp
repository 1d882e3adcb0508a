// Capacity planning: limits and thread sizes derived from memory, cores and free disk.
#include "main/capacity_plan.h"

#include <algorithm>
#include <cstdint>

#include "core/capacity.h"

namespace qorkiv {

namespace {

// Works out limits, stack sizes and the worker pool from the host's facts and the settings, then
// prints them. compute_capacity_plan fills a CapacityPlan, and print_capacity_plan formats it
// beside the settings it came from. main_stack_bytes gives the main stack from the memory size
// alone, for use without a full plan.
constexpr std::uint64_t kMiB = 1ULL << 20;
constexpr std::uint64_t kGiB = 1ULL << 30;

}  // namespace

std::uint64_t main_stack_bytes(std::uint64_t memory) {
    // compute_capacity_plan reads the same slot with the real core count, so the two agree only as
    // long as this slot depends on memory alone.
    return kivdb::compute_tuning_table(memory, 1, 0).slot(kivdb::KivCapacity::kMainStackBytes);
}

// The limits and stacks come from the engine's tuning table so the server and the engine
// never disagree on them; only the worker pool is the server's own.
CapacityPlan compute_capacity_plan(const HostFacts& facts, const ServerConfig& config) {
    using kivdb::KivCapacity;
    const KivCapacity table = kivdb::compute_tuning_table(facts.memory, facts.cores, 0);
    CapacityPlan plan;
    plan.memory = facts.memory;
    plan.cores = facts.cores;
    plan.free_disk = std::max(facts.free_disk, kGiB);
    plan.max_result_rows = table.slot(KivCapacity::kMaxResultRows);
    plan.max_query_time = table.slot(KivCapacity::kMaxQueryTimeSeconds);
    plan.statement_memory = table.slot(KivCapacity::kStatementMemoryMib);
    // Clamped before the cast: a larger value becomes the 32-bit maximum instead of wrapping to a
    // small timeout.
    plan.lock_timeout = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(table.slot(KivCapacity::kLockTimeoutSeconds), UINT32_MAX));
    plan.main_stack = table.slot(KivCapacity::kMainStackBytes);
    plan.studio_stack = table.slot(KivCapacity::kStudioStackBytes);
    plan.handler_stack = table.slot(KivCapacity::kHandlerStackBytes);
    plan.worker_stack = table.slot(KivCapacity::kWorkerStackBytes);

    if (config.operation_speedo_meter > 0) {
        // The pool is capped at max_connections while the text keeps the setting: 500 with 200
        // connections gives a pool of 200 and the text "500".
        plan.pool_size =
            std::min<std::uint64_t>(config.operation_speedo_meter, config.max_connections);
        plan.pool_config_text = std::to_string(config.operation_speedo_meter);
    } else {
        // The pool may take up to a quarter of the handler stacks that fit in memory, though the
        // cap never falls below 256. With 16 GiB and 4 MiB stacks, 4096 fit and the cap is 1024; 8
        // cores and 2000 connections ask for 2000 and get 1024. handler_stack is a divisor and
        // must not be zero.
        const std::uint64_t per_handler = facts.memory / plan.handler_stack;
        const std::uint64_t cap = std::max<std::uint64_t>(per_handler / 4, 256);
        const std::uint64_t want = std::max<std::uint64_t>(2 * facts.cores, config.max_connections);
        plan.pool_size = std::min(want, cap);
        plan.pool_config_text = "auto";
    }
    return plan;
}

void print_capacity_plan(const CapacityPlan& plan, const ServerConfig& config, const LineSink& out,
                         const LineSink& err) {
    out("[KIVMEM] Hardware: RAM=" + std::to_string(plan.memory / kMiB) + "MB, cores=" +
        std::to_string(plan.cores) + ", disk=" + std::to_string(plan.free_disk / kGiB) + "GB");
    out("[KIVMEM] KivCapacity: max_result_rows=" + std::to_string(plan.max_result_rows) +
        ", max_query_time=" + std::to_string(plan.max_query_time) +
        "s, lock_timeout=" + std::to_string(plan.lock_timeout) + "s");
    // Whole-number division rounds down, so a stack of 1.5 MiB would print as 1MB.
    out("[KIVMEM] Thread stacks: main=" + std::to_string(plan.main_stack / kMiB) +
        "MB, studio=" + std::to_string(plan.studio_stack / kMiB) +
        "MB, handler=" + std::to_string(plan.handler_stack / kMiB) +
        "MB, worker=" + std::to_string(plan.worker_stack / kMiB) + "MB");
    const auto speedo = config.operation_speedo_meter;
    // Looks at the setting, because pool_size is already capped. A setting of 0 means automatic
    // sizing and gives no warning here.
    if (speedo > 0 && speedo < config.max_connections) {
        err("[KIVBOLT] ⚠ operation_speedo_meter=" + std::to_string(speedo) +
            " < max_connections=" + std::to_string(config.max_connections) +
            " — connections beyond " + std::to_string(speedo) + " will queue!");
    }
    out("[KIVBOLT] Operation Speedo Meter: " + std::to_string(plan.pool_size) + " (cores=" +
        std::to_string(plan.cores) + ", max_conn=" + std::to_string(config.max_connections) +
        ", config=" + plan.pool_config_text + ")");
}

}  // namespace qorkiv
