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

}  // namespace kivdb
