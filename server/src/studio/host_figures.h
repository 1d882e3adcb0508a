// Host figures for the console's monitoring: CPU times from /proc/stat, memory from
// /proc/meminfo and the root file system's size from `df`. Every source degrades to zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qorkiv {

struct CpuTimes {
    std::uint64_t busy = 0;   // user + nice + system
    std::uint64_t total = 0;  // busy + idle
};

// From the first line of /proc/stat text; nothing with fewer than five words or an unreadable
// count.
std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat);

// Per cent of CPU time busy between two readings; 0 unless the total went up.
double cpu_percent_between(const std::optional<CpuTimes>& first,
                           const std::optional<CpuTimes>& second);

// Two readings of /proc/stat 100 ms apart, on the calling thread.
double sample_cpu_percent();

// A kB figure of /proc/meminfo text ("MemTotal:", "MemAvailable:"); 0 when absent.
std::uint64_t meminfo_kb(std::string_view meminfo, std::string_view field);

// (total, used) whole GiB from `df -B1 /` output; (0, 0) when it cannot be read.
std::pair<std::uint64_t, std::uint64_t> parse_df_root(std::string_view output);
std::pair<std::uint64_t, std::uint64_t> read_disk_usage();

// The whole text of a /proc file; empty when unreadable.
std::string read_proc_file(const char* path);

}  // namespace qorkiv
