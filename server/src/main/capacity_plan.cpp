// Capacity planning: limits and thread sizes derived from memory, cores and free disk.
#include "main/capacity_plan.h"

#include <algorithm>
#include <array>

namespace qorkiv {

namespace {

constexpr std::uint64_t kMiB = 1ULL << 20;
constexpr std::uint64_t kGiB = 1ULL << 30;

// Index of the memory class: under 4 GiB, under 16 GiB, under 64 GiB, 64 GiB or more.
std::size_t memory_class(std::uint64_t memory) {
    if (memory < 4 * kGiB) return 0;
    if (memory < 16 * kGiB) return 1;
    if (memory < 64 * kGiB) return 2;
    return 3;
}

constexpr std::array<std::uint64_t, 4> kMainStackMiB = {32, 64, 96, 128};
constexpr std::array<std::uint64_t, 4> kStudioStackMiB = {16, 32, 48, 64};
constexpr std::array<std::uint64_t, 4> kHandlerStackMiB = {4, 8, 16, 32};
constexpr std::array<std::uint64_t, 4> kWorkerStackMiB = {4, 8, 8, 8};

}  // namespace

std::uint64_t main_stack_bytes(std::uint64_t memory) {
    return kMainStackMiB[memory_class(memory)] * kMiB;
}

CapacityPlan compute_capacity_plan(const HostFacts& facts, const ServerConfig& config) {
    CapacityPlan plan;
    plan.memory = facts.memory;
    plan.cores = facts.cores;
    plan.free_disk = std::max(facts.free_disk, kGiB);
    plan.max_result_rows = std::max<std::uint64_t>(500000, facts.memory / 4096);
    plan.max_query_time = std::max<std::uint64_t>(300, 10 * (facts.memory / kGiB));
    const std::uint64_t twice_cores = std::min<std::uint64_t>(2 * facts.cores, UINT32_MAX);
    plan.lock_timeout = twice_cores >= 6 ? static_cast<std::uint32_t>(twice_cores) : 5;
    const std::size_t cls = memory_class(facts.memory);
    plan.main_stack = kMainStackMiB[cls] * kMiB;
    plan.studio_stack = kStudioStackMiB[cls] * kMiB;
    plan.handler_stack = kHandlerStackMiB[cls] * kMiB;
    plan.worker_stack = kWorkerStackMiB[cls] * kMiB;

    if (config.operation_speedo_meter > 0) {
        plan.pool_size =
            std::min<std::uint64_t>(config.operation_speedo_meter, config.max_connections);
        plan.pool_config_text = std::to_string(config.operation_speedo_meter);
    } else {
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
    out("[KIVMEM] Thread stacks: main=" + std::to_string(plan.main_stack / kMiB) +
        "MB, studio=" + std::to_string(plan.studio_stack / kMiB) +
        "MB, handler=" + std::to_string(plan.handler_stack / kMiB) +
        "MB, worker=" + std::to_string(plan.worker_stack / kMiB) + "MB");
    const auto speedo = config.operation_speedo_meter;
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
