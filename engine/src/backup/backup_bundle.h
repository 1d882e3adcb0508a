// The console's backup bundle: the checkpoint file and the log files of a data directory packed
// into one file, from which the directory can be rebuilt by hand. Grammar in
// docs/backup_format.md. Nothing in the server reads a bundle back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace kivdb {

class Engine;

// The log files a bundle packs: every entry of <data_dir>/wal whose name ends in ".log", in
// ascending byte order of the names. A missing or unlistable directory gives none.
std::vector<std::filesystem::path> bundle_log_files(const std::filesystem::path& data_dir);

// The bundle's bytes, stamped with `unix_seconds`: the checkpoint (length 0 when there is none)
// and each of `logs`, read whole. A file that cannot be read fails the bundle with its error.
Result<std::string> encode_backup_bundle(const std::filesystem::path& data_dir,
                                         const std::vector<std::filesystem::path>& logs,
                                         std::uint64_t unix_seconds);

// Packs the data directory into `target`, written crash-safely (temporary file, fsync, rename,
// directory fsync; mode 0600). Returns the bundle's length.
Result<std::uint64_t> write_backup_bundle(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& target);

// The console's backup: a checkpoint on demand (of the committed state, an open transaction
// left out), the log flushed, then the bundle of the data directory written to `target`.
// "Persistence not initialized" without a data directory.
Result<std::uint64_t> create_backup_bundle(Engine& engine, const std::filesystem::path& target);

}  // namespace kivdb
