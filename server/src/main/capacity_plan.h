// Capacity planning: limits and thread sizes derived from memory, cores and free disk.
#pragma once

#include <cstdint>
#include <string>

#include "config/server_config.h"
#include "main/log.h"

namespace qorkiv {

struct HostFacts {
    std::uint64_t memory = 0;  // bytes
    std::uint64_t cores = 2;
    std::uint64_t free_disk = 0;  // bytes, before the 1 GiB floor
};

struct CapacityPlan {
    std::uint64_t memory = 0;
    std::uint64_t cores = 2;
    std::uint64_t free_disk = 0;  // after the 1 GiB floor
    std::uint64_t max_result_rows = 0;
    std::uint64_t max_query_time = 0;  // seconds
    std::uint64_t statement_memory = 0;  // MiB
    std::uint32_t lock_timeout = 0;    // seconds
    std::uint64_t main_stack = 0;
    std::uint64_t studio_stack = 0;
    std::uint64_t handler_stack = 0;
    std::uint64_t worker_stack = 0;
    std::uint64_t pool_size = 0;
    std::string pool_config_text;  // "auto" or operation_speedo_meter
};

// The server thread's stack: 32, 64, 96 or 128 MiB for under 4, 16, 64 GiB and above.
std::uint64_t main_stack_bytes(std::uint64_t memory);

// The plan for these facts and settings; pure.
CapacityPlan compute_capacity_plan(const HostFacts& facts, const ServerConfig& config);

// Prints the "[KIVMEM]" and "[KIVBOLT]" lines of a plan.
void print_capacity_plan(const CapacityPlan& plan, const ServerConfig& config, const LineSink& out,
                         const LineSink& err);

}  // namespace qorkiv
