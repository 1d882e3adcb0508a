// Segment names, and reading a segment's records back for recovery.
#include "persistence/wal_segment.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "dml/row_effects_record.h"
#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/durable_file.h"
#include "persistence/mapped_file.h"
#include "persistence/utf8_lossy.h"
#include "persistence/wal_segment_end.h"

namespace kivdb {

// Names and lists segment files, reads their records for recovery and tells a torn tail from
// damage further in. read_wal_segment filters what scan_wal_segment hands it, which in turn
// converts the records walk_segment finds. The SegmentEnd from that walk feeds is_torn_tail, which
// reads the file again by path, so its answer holds only while the file is unchanged.
std::filesystem::path wal_directory(const std::filesystem::path& data_dir) {
    return data_dir / "wal";
}

std::string segment_file_name(std::uint64_t number) {
    char name[40];
    // Eight digits is a minimum width: 7 becomes wal_00000007.log, and a 20-digit number still
    // fits the buffer.
    std::snprintf(name, sizeof name, "wal_%08llu.log", static_cast<unsigned long long>(number));
    return name;
}

bool is_own_segment_name(std::string_view file_name) {
    const auto number = parse_segment_number(file_name);
    // Parsing is looser than naming, so the number is formatted again: wal_7.log parses as 7 but
    // is not the name segment_file_name gives it.
    return number && segment_file_name(*number) == file_name;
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
        // Tested before multiplying, so value never wraps: after 1844674407370955161 a digit 5 is
        // accepted, giving the largest 64-bit number, and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string segment_header() {
    std::string header = "QWAL";
    put_le<std::uint32_t>(header, kSegmentVersion);
    put_le<std::uint64_t>(header, 0);
    return header;
}

std::optional<std::uint32_t> segment_header_version(std::string_view bytes) {
    constexpr std::string_view kMagic = "QWAL";
    if (bytes.size() < kSegmentHeaderBytes || !bytes.starts_with(kMagic)) return std::nullopt;
    return get_le<std::uint32_t>(bytes.substr(kMagic.size()));
}

bool starts_with_known_header(std::string_view bytes) {
    const std::optional<std::uint32_t> version = segment_header_version(bytes);
    return version && *version >= kUntypedInstantsSegmentVersion && *version <= kSegmentVersion &&
           get_le<std::uint64_t>(bytes.substr(8)) == 0;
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

Result<bool> log_holds_earlier_version(const std::filesystem::path& wal_dir) {
    std::error_code failed;
    // exists also answers false when the look itself failed; the error code tells that from a
    // missing directory, which holds no earlier version.
    if (!std::filesystem::exists(wal_dir, failed)) {
        if (failed) return Error{"examine " + wal_dir.string() + ": " + failed.message()};
        return false;
    }
    auto segments = list_segments(wal_dir);
    if (!segments) return Error{segments.error()};
    for (const SegmentFile& segment : *segments) {
        auto mapped = MappedFile::open(wal_dir / segment.name);
        if (!mapped) return Error{mapped.error()};
        // A segment that names no version reads as the current one.
        const std::optional<std::uint32_t> version = segment_header_version(mapped->bytes());
        if (version && *version < kSegmentVersion) return true;
    }
    return false;
}

Result<SegmentEnd> scan_wal_segment(const std::filesystem::path& path,
                                    const std::function<void(WalRecord&&)>& visit) {
    return walk_segment(path, [&visit](const WalkedRecord& walked) {
        // A row-effects record holds values byte for byte, not text to be read as UTF-8.
        std::string text = walked.holds_statement && is_row_effects_record(walked.text)
                               ? std::string(walked.text)
                               : utf8_lossy(walked.text);
        visit(WalRecord{walked.lsn, walked.timestamp, std::move(text),
                        walked.segment_version == kUntypedInstantsSegmentVersion});
        return true;
    });
}

std::uint64_t whole_batches_end(const SegmentEnd& end) {
    // A batch still open at the end is left out as a whole: the answer is where it began, not the
    // end of its last good record.
    return end.open_batch_at.value_or(end.good_end);
}

namespace {

// Whether a whole record whose checksum holds begins at `at`.
bool whole_record_at(std::string_view bytes, std::size_t at, std::uint64_t limit) {
    const std::string_view rest = bytes.substr(at);
    const RecordHead head = read_record_head(rest.substr(0, kMaxRecordHeadBytes), limit);
    if (head.stop != WalStop::Record) return false;
    const std::uint64_t crc_at = head.text_at + head.text_length;
    // The first test keeps the subtraction from wrapping. A 10-byte statement text has its CRC at
    // 34 and needs 38 bytes.
    if (crc_at > rest.size() || rest.size() - crc_at < kRecordCrcBytes) return false;
    const auto checked = static_cast<std::size_t>(crc_at);
    return wal_crc32(rest.substr(0, checked)) == get_le<std::uint32_t>(rest.substr(checked));
}

// A cheap test that spares the search a head read at offsets where no kind matches; it must accept
// the same kinds as kLayouts.
bool starts_with_record_kind(std::string_view bytes) {
    if (bytes.size() < sizeof(std::uint32_t)) return false;
    const auto kind = get_le<std::uint32_t>(bytes);
    return kind == kStatementRecordKind || kind == kNamedRecordKind ||
           kind == kBinaryRowRecordKind || kind == kPieceRecordKind;
}

}  // namespace

Result<std::optional<std::uint64_t>> whole_record_after(const std::filesystem::path& path,
                                                        std::uint64_t from) {
    auto bytes = read_whole_file(path);
    if (!bytes) return Error{bytes.error()};
    const std::string_view all(*bytes);
    const std::uint64_t limit = binary_row_limit();
    // Steps byte by byte, since a damaged length can't say where the next record begins. Starting
    // one past from leaves out the record that failed there; a from at or past the last byte finds
    // nothing.
    for (std::size_t at = static_cast<std::size_t>(from) + 1; at < all.size(); ++at) {
        if (starts_with_record_kind(all.substr(at)) && whole_record_at(all, at, limit)) {
            return std::optional<std::uint64_t>(at);
        }
    }
    return std::optional<std::uint64_t>();
}

// The search starts at the record that failed, not after the last whole one: the whole first
// pieces of a long record cut in a later piece are part of the torn tail, not records after it.
Result<bool> is_torn_tail(const std::filesystem::path& path, const SegmentEnd& end) {
    if (end.stop == WalStop::EndOfSegment) return false;
    if (end.file_size < kSegmentHeaderBytes) return true;
    // Say a 2,500,000-byte text begins at 16 and its third piece, at 2,000,104, is cut. Searching
    // from 16 would meet the whole second piece at 1,000,060 and answer that the tail is not torn.
    auto later = whole_record_after(path, std::max(end.stopped_at, end.good_end));
    if (!later) return Error{later.error()};
    return !later->has_value();
}

Result<SegmentRead> read_wal_segment(const std::filesystem::path& path, std::uint64_t start_lsn,
                                     std::optional<std::uint64_t> time_limit) {
    SegmentRead read;
    bool past_limit = false;
    auto end = scan_wal_segment(path, [&](WalRecord&& record) {
        // A record at or below start_lsn is dropped before its time is looked at, so it can't set
        // past_limit.
        if (past_limit || record.lsn <= start_lsn) return;
        // The first record past the limit ends the collecting for good, even if the clock later
        // went back: with a limit of 200, times 100, 205, 190 keep just the first. A time equal to
        // the limit is kept.
        if (time_limit && record.timestamp > *time_limit) {
            past_limit = true;
            return;
        }
        read.records.push_back(std::move(record));
    });
    if (!end) return Error{end.error()};
    // The time limit does not stop the walk, so this end describes the segment, not the last
    // record kept.
    read.end = std::move(*end);
    return read;
}

}  // namespace kivdb
