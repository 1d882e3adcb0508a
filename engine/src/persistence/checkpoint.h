// The checkpoint: a byte image of every live table of one TableStore and the log position it
// covers. Writes version 7; reads versions 1 to 7. Grammar in docs/checkpoint_format.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/table_store.h"

namespace kivdb {

constexpr std::string_view kCheckpointFileName = "kivdb.checkpoint";
constexpr std::string_view kCheckpointMagic = "QCHKP";
// Version 7 is laid out as version 6. Its number marks an image of this release: earlier
// releases refuse it ("Bad checkpoint magic") instead of replaying a log they cannot read on top
// of it, and a start that loads an image of an earlier version checkpoints before it serves.
constexpr std::uint8_t kCheckpointVersion = 7;
// Rows of a table without columns take no bytes, so a file cannot vouch for their count: a
// reader refuses more than this many.
constexpr std::uint64_t kMaxZeroWidthRows = 1'048'576;

struct CheckpointInfo {
    std::uint64_t timestamp = 0;  // Unix seconds when written
    std::uint64_t lsn = 0;        // last log record the image contains; 0 for versions 1 and 2
    std::uint8_t version = kCheckpointVersion;  // the version the image was written in
};

// "<dir>/kivdb.checkpoint" and its temporary "<dir>/kivdb.checkpoint.tmp".
std::filesystem::path checkpoint_path(const std::filesystem::path& data_dir);
std::filesystem::path checkpoint_temp_path(const std::filesystem::path& checkpoint);

// The whole file image, CRC included. Names are stored with a one-byte length, so a table or
// column name over 255 bytes is refused rather than written unreadably.
Result<std::string> encode_checkpoint(const TableStore& store, std::uint64_t lsn,
                                      std::uint64_t timestamp);

// The two halves of write_checkpoint: the image written and fsynced under the temporary name,
// then renamed over the checkpoint with the directory fsynced.
Status stage_checkpoint(const TableStore& store, const std::filesystem::path& path,
                        std::uint64_t lsn);
Status publish_checkpoint(const std::filesystem::path& path);

// Writes the image under the temporary name, fsyncs it, renames it over the checkpoint and
// fsyncs the directory. On any failure the previous checkpoint stays in place.
Status write_checkpoint(const TableStore& store, const std::filesystem::path& path,
                        std::uint64_t lsn);

// Parses an image into the store's tables and row lists (its name and counters stay). Size,
// CRC and magic are checked before the store is touched: "Checkpoint too small",
// "Checkpoint CRC mismatch: stored=%08x computed=%08x", "Bad checkpoint magic".
Result<CheckpointInfo> decode_checkpoint(std::string_view image, TableStore& store);

Result<CheckpointInfo> load_checkpoint(TableStore& store, const std::filesystem::path& path);

}  // namespace kivdb
