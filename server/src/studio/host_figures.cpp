// Host figures for the console's monitoring.
#include "studio/host_figures.h"

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/child_process.h"
#include "main/number_parse.h"

namespace qorkiv {

namespace {

// Turns Linux text sources into CPU, memory and disk figures. The parsers work on text handed to
// them, while sample_cpu_percent and read_disk_usage fetch that text and pass it on. Lines are cut
// out by line_at and split by words, and missing or malformed input ends as an empty optional or
// zeros.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The returned views point into the caller's text, which must outlive them. Runs of blanks yield
// no empty words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        if (pos > start) out.push_back(line.substr(start, pos - start));
    }
    return out;
}

// Counts from zero and gives an empty view when the text has too few lines.
std::string_view line_at(std::string_view text, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) return {};
        text.remove_prefix(lf + 1);
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::string read_proc_file(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    // Reads to end of file without asking for a size, since /proc files usually report a size of
    // zero.
    text << in.rdbuf();
    return text.str();
}

// "cpu 100 0 50 850" gives busy 150 and total 1000. Columns after the fourth count enter neither
// sum.
std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat) {
    const std::vector<std::string_view> w = words(line_at(proc_stat, 0));
    if (w.size() < 5) return std::nullopt;
    std::uint64_t counts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = parse_unsigned(w[i + 1], kMax);
        if (!value) return std::nullopt;
        counts[i] = *value;
    }
    const std::uint64_t busy = counts[0] + counts[1] + counts[2];
    return CpuTimes{busy, busy + counts[3]};
}

double cpu_percent_between(const std::optional<CpuTimes>& first,
                           const std::optional<CpuTimes>& second) {
    // Going from 150 of 1000 to 200 of 1200 gives 50 / 200, or 25 per cent. The check also
    // prevents a division by zero.
    if (!first || !second || second->total <= first->total) return 0.0;
    // A busy count that fell would wrap around in unsigned subtraction, so it counts as zero.
    const std::uint64_t busy = second->busy > first->busy ? second->busy - first->busy : 0;
    return static_cast<double>(busy) / static_cast<double>(second->total - first->total) * 100.0;
}

double sample_cpu_percent() {
    const auto first = parse_cpu_times(read_proc_file("/proc/stat"));
    // Without a first reading there is nothing to compare, so the wait is skipped.
    if (!first) return 0.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return cpu_percent_between(first, parse_cpu_times(read_proc_file("/proc/stat")));
}

std::uint64_t meminfo_kb(std::string_view meminfo, std::string_view field) {
    std::uint64_t value = 0;
    while (!meminfo.empty()) {
        const std::size_t lf = meminfo.find('\n');
        const std::string_view line = meminfo.substr(0, lf);
        // Matches by prefix, so the field should include its colon. The scan continues after a
        // match, and the last matching line wins.
        if (line.size() > field.size() && line.starts_with(field)) {
            const std::vector<std::string_view> w = words(line);
            value = w.size() > 1 ? parse_unsigned(w[1], kMax).value_or(0) : 0;
        }
        meminfo.remove_prefix(lf == std::string_view::npos ? meminfo.size() : lf + 1);
    }
    return value;
}

std::pair<std::uint64_t, std::uint64_t> parse_df_root(std::string_view output) {
    const std::vector<std::string_view> w = words(line_at(output, 1));
    if (w.size() < 4) return {0, 0};
    constexpr std::uint64_t kGiB = 1ULL << 30;
    return {parse_unsigned(w[1], kMax).value_or(0) / kGiB,
            parse_unsigned(w[2], kMax).value_or(0) / kGiB};
}

std::pair<std::uint64_t, std::uint64_t> read_disk_usage() {
    const auto output = run_and_capture({"df", "-B1", "/"});
    return output ? parse_df_root(*output) : std::pair<std::uint64_t, std::uint64_t>{0, 0};
}

}  // namespace qorkiv
