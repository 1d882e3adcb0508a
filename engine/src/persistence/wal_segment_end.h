// Finding where a segment's whole records end without decoding their texts: opening the log
// needs only the end of its last segment, and that segment may hold a bulk load's worth of
// statements that recovery is about to read anyway.
#pragma once

#include <filesystem>

#include "core/result.h"
#include "persistence/wal_segment.h"

namespace kivdb {

// The SegmentEnd scan_wal_segment gives for the file (every field the same), found by checking
// each record's fields and checksum in place: no record's text is copied or converted.
Result<SegmentEnd> find_segment_end(const std::filesystem::path& path);

}  // namespace kivdb
