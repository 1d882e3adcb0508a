// Unix seconds as the UTC text "YYYY-MM-DD HH:MM:SS", for reports and file names.
#pragma once

#include <cstdint>
#include <string>

namespace kivdb {

// 0 and negative counts give "1970-01-01 00:00:00". Years stop at 10000: later instants show
// that year, their day clamped to its last day. Never fails.
std::string format_unix_timestamp(std::int64_t seconds);

// The system clock in whole Unix seconds; 0 when it reads before 1970.
std::uint64_t unix_now_seconds();

}  // namespace kivdb
