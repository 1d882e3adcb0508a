// Probes of the host at start-up: usable cores and free disk space.
#include "main/host_probe.h"

#include <sched.h>

#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "core/text_util.h"
#include "main/child_process.h"
#include "main/number_parse.h"

namespace qorkiv {

namespace {

// Skips the header that df prints first: "Avail\n1234\n" gives "1234". A last line without a line
// feed is taken whole, and a header alone gives nothing.
std::optional<std::string_view> second_line(std::string_view text) {
    const std::size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(first_end + 1);
    if (rest.empty()) return std::nullopt;
    return rest.substr(0, rest.find('\n'));
}

// Trims the padding df puts around its columns; text that is not a number reads as 0.
std::uint64_t read_count(std::string_view text) {
    return parse_unsigned(kivdb::trim(text), std::numeric_limits<std::uint64_t>::max()).value_or(0);
}

}  // namespace

// Counts the cores in the process's affinity mask, so a process pinned to fewer cores than the
// host has gets the smaller number.
std::uint64_t available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<std::uint64_t>(count) : 2;
}

std::uint64_t parse_df_avail_output(std::string_view output) {
    const auto line = second_line(output);
    return line ? read_count(*line) : 0;
}

// A line "/dev/sda1 1000 400 600 40% /" has 600 as its fourth field, which gives 614400 bytes.
std::uint64_t parse_df_k_output(std::string_view output) {
    const auto line = second_line(output);
    if (!line) return 0;
    std::istringstream fields{std::string(*line)};
    std::vector<std::string> parts;
    for (std::string field; fields >> field;) parts.push_back(field);
    if (parts.size() < 4) return 0;
    const std::uint64_t kib = read_count(parts[3]);
    // A count whose product would overflow 64 bits gives 0 instead of a wrapped value.
    return kib > std::numeric_limits<std::uint64_t>::max() / 1024 ? 0 : kib * 1024;
}

std::uint64_t disk_free_bytes(const std::string& path) {
    // The exit status is not available, so a missing second line is the sign that df refused these
    // options; the classic form is tried then. "--" keeps a path that starts with a dash from
    // being read as an option.
    if (const auto out = run_and_capture({"df", "-B1", "--output=avail", "--", path});
        out && second_line(*out)) {
        return parse_df_avail_output(*out);
    }
    const auto out = run_and_capture({"df", "-k", "--", path});
    return out ? parse_df_k_output(*out) : 0;
}

}  // namespace qorkiv
