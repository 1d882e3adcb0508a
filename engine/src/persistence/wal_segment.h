// Segment files of the log: names, the 16-byte header, and reading a segment's records back.
// Grammar in docs/log_format.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "persistence/wal_record.h"

namespace kivdb {

constexpr std::size_t kSegmentHeaderBytes = 16;
// The version a segment's header names. Version 1 segments hold row statements whose clock calls
// were pinned as untyped literals, which replay reads as they were then (core/untyped_instants.h);
// version 2 pins them as typed literals. Version 3 reads as version 2: its number marks records
// of a release that logs every volatile value a statement drew, so that a start finding an
// earlier version knows its replay drew values afresh and checkpoints them before it serves.
// Appends go only to a segment of the current version.
constexpr std::uint32_t kUntypedInstantsSegmentVersion = 1;
constexpr std::uint32_t kSegmentVersion = 3;

std::filesystem::path wal_directory(const std::filesystem::path& data_dir);
// "wal_{:08}.log".
std::string segment_file_name(std::uint64_t number);
// The number in "wal_<digits>.log" (one leading '+' allowed); nothing for any other name.
std::optional<std::uint64_t> parse_segment_number(std::string_view file_name);
// True for a name the log gives its own segments (segment_file_name of some number): what a
// backup bundle carries of the log folder and what a restore places there.
bool is_own_segment_name(std::string_view file_name);
// Magic "QWAL", kSegmentVersion, eight reserved zero bytes.
std::string segment_header();
// The version the header at the start of `bytes` names; nothing when they begin with no header.
std::optional<std::uint32_t> segment_header_version(std::string_view bytes);
// Whether `bytes` begin with a header that segment_header wrote, of this version or an earlier.
bool starts_with_known_header(std::string_view bytes);
// Whether a segment of the log at `wal_dir` has a header naming a version below the current one:
// records an earlier release wrote. A missing directory holds none.
Result<bool> log_holds_earlier_version(const std::filesystem::path& wal_dir);

// Segment file names of a log directory by number, ascending; other entries are ignored.
struct SegmentFile {
    std::uint64_t number = 0;
    std::string name;
};
Result<std::vector<SegmentFile>> list_segments(const std::filesystem::path& wal_dir);

// How the reading of a segment ended.
struct SegmentEnd {
    WalStop stop = WalStop::EndOfSegment;  // EndOfSegment, Torn or Damaged
    std::string error;                     // why, when Torn or Damaged
    std::uint64_t good_end = 0;            // offset just past the last whole record (or the header)
    std::uint64_t last_lsn = 0;            // LSN of the last whole record, 0 when none
    std::uint64_t file_size = 0;
    // The version the header names (a segment without a header: the current one).
    std::uint32_t version = kSegmentVersion;
    std::uint64_t claimed_end = 0;  // where a record whose checksum fails says it ends
    // Where the physical record that ended the reading starts: good_end, or past it when a long
    // statement's pieces before that record were whole.
    std::uint64_t stopped_at = 0;
    // Where the last batch frame opens when its closing record is missing.
    std::optional<std::uint64_t> open_batch_at;
};

// Where the segment's whole transactions end: before an unclosed batch frame, else after the
// last whole record. A cut there leaves no part of a transaction behind.
std::uint64_t whole_batches_end(const SegmentEnd& end);

// Calls visit for each whole record in file order, its text read as UTF-8 (invalid bytes become
// U+FFFD), until the first failure or the end (walk_segment, wal_segment_end.h, is the walk).
// Only opening or reading the file is an error.
Result<SegmentEnd> scan_wal_segment(const std::filesystem::path& path,
                                    const std::function<void(WalRecord&&)>& visit);

// Where the first whole record (its checksum good) begins past offset `from`, searched at
// every byte; nothing when none does.
Result<std::optional<std::uint64_t>> whole_record_after(const std::filesystem::path& path,
                                                        std::uint64_t from);

// True when the failure is what a crash during an append leaves behind: no whole record
// follows it in the segment (the file ends inside the record, the rest is zeros or the last
// record's checksum fails). A bad record with a whole record after it is damage in the middle
// of the log.
Result<bool> is_torn_tail(const std::filesystem::path& path, const SegmentEnd& end);

struct SegmentRead {
    std::vector<WalRecord> records;  // LSN above the start LSN, in file order
    SegmentEnd end;
};
// The records of one segment whose LSN is above start_lsn; with a time limit (Unix seconds)
// reading stops at the first such record stamped later than it.
Result<SegmentRead> read_wal_segment(const std::filesystem::path& path, std::uint64_t start_lsn,
                                     std::optional<std::uint64_t> time_limit);

}  // namespace kivdb
