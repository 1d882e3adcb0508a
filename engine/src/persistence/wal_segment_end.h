// The one walk over a segment's records: each record's fields and checksum are checked in place
// through a reused window of the file, and a visitor sees the records that pass. Finding where a
// segment ends, reading its statements back for replay and surveying the log ahead all take
// this walk, so the format is read in one place (see read_record_head).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "persistence/wal_segment.h"

namespace kivdb {

// One whole record as the walk found it. `text` is stored bytes (not yet checked as UTF-8),
// valid during the visit only.
struct WalkedRecord {
    std::uint64_t lsn = 0;
    std::uint64_t timestamp = 0;
    std::string_view text;  // a statement's text, or a binary row's data
    bool holds_statement = false;
    std::uint32_t segment_version = kSegmentVersion;  // what the segment's header names
};

// Answers false to end the walk early.
using VisitWalkedRecord = std::function<bool(const WalkedRecord& record)>;

// Shows each whole record to `visit` (when given) in file order until visit answers false, the
// first record that fails, or the end; says how the segment ended. A segment shorter than its
// header holds no records. Only opening or reading the file is an error.
Result<SegmentEnd> walk_segment(const std::filesystem::path& path, const VisitWalkedRecord& visit);

// How the segment ends, without looking at any record's text.
Result<SegmentEnd> find_segment_end(const std::filesystem::path& path);

}  // namespace kivdb
