// Probes of the host at start-up: usable cores and free disk space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorkiv {

// Cores usable by the process; 2 when the platform cannot tell.
std::uint64_t available_cores();
// Free bytes of the file system holding path, from `df`; 0 when nothing could be measured.
std::uint64_t disk_free_bytes(const std::string& path);

// The free-byte count in `df -B1 --output=avail` output (second line), or 0.
std::uint64_t parse_df_avail_output(std::string_view output);
// The free-byte count in classic `df -k` output (fourth field of the second line × 1024), or 0.
std::uint64_t parse_df_k_output(std::string_view output);

}  // namespace qorkiv
