// The console's one-click backup: a checkpoint, then the checkpoint file and the log segments
// of the data directory packed into one bundle file (backup/bundle_format.h).
#pragma once

#include <cstdint>
#include <filesystem>

#include "backup/bundle_format.h"
#include "core/result.h"

namespace kivdb {

class Engine;

// The bundle of the data directory as it stands: "kivdb.checkpoint" (when there is one), the
// log's own segment files ("wal_{:08}.log") in byte order of the names, and then the files of the
// other databases belonging to checkpoint `checkpoint_lsn`. A file that cannot be read fails it; a
// log folder that cannot be listed adds nothing.
Result<BackupBundle> collect_backup_bundle(const std::filesystem::path& data_dir,
                                           std::uint64_t checkpoint_lsn,
                                           std::uint64_t unix_seconds);

// Writes the bundle of the data directory to `target` crash-safely (a temporary file beside
// it, mode 0600, fsynced and renamed over it, the folder fsynced) and returns its length.
Result<std::uint64_t> write_backup_bundle(const std::filesystem::path& data_dir,
                                          std::uint64_t checkpoint_lsn,
                                          const std::filesystem::path& target);

// Under the engine lock: a checkpoint as on demand (the catalog records re-logged and on disk),
// then the bundle written to `target`. "Persistence not initialized" when the engine has no
// data directory; otherwise the failing step's own error. Checkpoint files are not published
// or deleted while the bundle is read.
Result<std::uint64_t> create_backup_bundle(Engine& engine, const std::filesystem::path& target);

}  // namespace kivdb
