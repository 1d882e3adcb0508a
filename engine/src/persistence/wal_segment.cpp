// Segment names, and reading a segment's records back for recovery.
#include "persistence/wal_segment.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "persistence/byte_order.h"
#include "persistence/durable_file.h"
#include "persistence/utf8_lossy.h"
#include "persistence/wal_segment_end.h"

namespace kivdb {

std::filesystem::path wal_directory(const std::filesystem::path& data_dir) {
    return data_dir / "wal";
}

std::string segment_file_name(std::uint64_t number) {
    char name[40];
    std::snprintf(name, sizeof name, "wal_%08llu.log", static_cast<unsigned long long>(number));
    return name;
}

std::optional<std::uint64_t> parse_segment_number(std::string_view file_name) {
    constexpr std::string_view kPrefix = "wal_";
    constexpr std::string_view kSuffix = ".log";
    if (file_name.size() < kPrefix.size() + kSuffix.size() || !file_name.starts_with(kPrefix) ||
        !file_name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    std::string_view digits =
        file_name.substr(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string segment_header() {
    std::string header = "QWAL";
    put_le<std::uint32_t>(header, 1);
    put_le<std::uint64_t>(header, 0);
    return header;
}

Result<std::vector<SegmentFile>> list_segments(const std::filesystem::path& wal_dir) {
    auto names = list_directory(wal_dir);
    if (!names) return Error{names.error()};
    std::vector<SegmentFile> segments;
    for (auto& name : *names) {
        if (auto number = parse_segment_number(name))
            segments.push_back({*number, std::move(name)});
    }
    // By number, then name, so "wal_7.log" and "wal_00000007.log" keep a fixed order.
    std::sort(segments.begin(), segments.end(), [](const SegmentFile& a, const SegmentFile& b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    return segments;
}

Result<SegmentEnd> scan_wal_segment(const std::filesystem::path& path,
                                    const std::function<void(WalRecord&&)>& visit) {
    return walk_segment(path, [&visit](const WalkedRecord& walked) {
        visit(WalRecord{walked.lsn, walked.timestamp, utf8_lossy(walked.text)});
        return true;
    });
}

std::uint64_t whole_batches_end(const SegmentEnd& end) {
    return end.open_batch_at.value_or(end.good_end);
}

Result<bool> is_torn_tail(const std::filesystem::path& path, const SegmentEnd& end) {
    if (end.stop == WalStop::Torn) return true;
    if (end.stop != WalStop::Damaged) return false;
    if (end.claimed_end == end.file_size) return true;
    auto bytes = read_whole_file(path);
    if (!bytes) return Error{bytes.error()};
    if (end.stopped_at > bytes->size()) return false;
    const std::string_view rest = std::string_view(*bytes).substr(end.stopped_at);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c == '\0'; });
}

Result<SegmentRead> read_wal_segment(const std::filesystem::path& path, std::uint64_t start_lsn,
                                     std::optional<std::uint64_t> time_limit) {
    SegmentRead read;
    bool past_limit = false;
    auto end = scan_wal_segment(path, [&](WalRecord&& record) {
        if (past_limit || record.lsn <= start_lsn) return;
        if (time_limit && record.timestamp > *time_limit) {
            past_limit = true;
            return;
        }
        read.records.push_back(std::move(record));
    });
    if (!end) return Error{end.error()};
    read.end = std::move(*end);
    return read;
}

}  // namespace kivdb
