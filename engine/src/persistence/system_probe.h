// Installed memory of the machine, as /proc/meminfo reports it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivdb {

constexpr std::uint64_t kDefaultMemoryBytes = 4'294'967'296;  // assumed when nothing says

// Reads /proc/meminfo afresh on every call. Never fails: an unreadable file or one without a
// "MemTotal:" line gives 4 GiB; a MemTotal value that does not parse gives 0.
std::uint64_t total_memory_bytes();

// The same rule over a given file, and over text already read.
std::uint64_t total_memory_bytes_from_file(const std::string& path);
std::uint64_t total_memory_from_meminfo(std::string_view text);

// The machine's processor time since boot, in the clock ticks of /proc/stat (hundredths of a
// second on Linux): busy (user, nice, system, irq, softirq, steal) and idle (idle, iowait).
// Zero both when the file cannot be read.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
};
CpuTimes cpu_times();
CpuTimes cpu_times_from_stat(std::string_view text);

}  // namespace kivdb
