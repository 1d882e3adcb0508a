// Finding where a segment's whole records end without decoding their texts: opening the log
// needs only the end of its last segment, and that segment may hold a bulk load's worth of
// statements that recovery is about to read anyway.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "persistence/wal_segment.h"

namespace kivdb {

// The SegmentEnd scan_wal_segment gives for the file (every field the same), found by checking
// each record's fields and checksum in place: no record's text is copied or converted.
Result<SegmentEnd> find_segment_end(const std::filesystem::path& path);

// The same walk showing each whole record's LSN and text as stored (its bytes not yet checked
// as UTF-8; a binary row's data is not shown) to `visit`, in file order, until visit answers
// false or the segment ends. The view is valid during the call only.
using VisitStoredText = std::function<bool(std::uint64_t lsn, std::string_view text)>;
Result<SegmentEnd> walk_segment_texts(const std::filesystem::path& path,
                                      const VisitStoredText& visit);

}  // namespace kivdb
