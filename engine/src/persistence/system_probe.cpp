// The MemTotal line of /proc/meminfo, parsed by hand: the file is plain text in kB.
#include "persistence/system_probe.h"

#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace kivdb {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Unsigned decimal with one optional leading '+'; nothing else, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The second whitespace-separated piece of a line; empty when there is none.
std::string_view second_piece(std::string_view line) {
    std::size_t i = 0;
    for (int piece = 0; piece < 2; ++piece) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (piece == 1) return line.substr(start, i - start);
    }
    return {};
}

}  // namespace

std::uint64_t total_memory_from_meminfo(std::string_view text) {
    constexpr std::string_view kKey = "MemTotal:";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.starts_with(kKey)) continue;
        const auto kilobytes = parse_unsigned(second_piece(line));
        if (!kilobytes) return 0;
        // A value too large to count in bytes is clamped rather than wrapped.
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        return *kilobytes > kMax / 1024 ? kMax : *kilobytes * 1024;
    }
    return kDefaultMemoryBytes;
}

std::uint64_t total_memory_bytes_from_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kDefaultMemoryBytes;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return kDefaultMemoryBytes;
    return total_memory_from_meminfo(text.str());
}

std::uint64_t total_memory_bytes() { return total_memory_bytes_from_file("/proc/meminfo"); }

CpuTimes cpu_times_from_stat(std::string_view text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    if (!line.starts_with("cpu ")) return {};
    std::istringstream fields{std::string(line.substr(4))};
    // user nice system idle iowait irq softirq steal; a missing field reads 0.
    std::uint64_t ticks[8] = {};
    for (std::uint64_t& tick : ticks) {
        if (!(fields >> tick)) break;
    }
    return {ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6] + ticks[7], ticks[3] + ticks[4]};
}

CpuTimes cpu_times() {
    std::ifstream file("/proc/stat");
    std::string line;
    if (!std::getline(file, line)) return {};
    return cpu_times_from_stat(line);
}

}  // namespace kivdb
