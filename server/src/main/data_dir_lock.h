// One server per data directory: an exclusive lock taken at start, held for the life of the
// process.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "persistence/durable_file.h"

namespace qorkiv {

// The lock file inside the data directory. It holds the process id of the server that holds
// the directory.
inline constexpr std::string_view kDataDirLockFile = "kivdb.pid";

// Held while it lives: the open lock file, under an exclusive flock the kernel drops when the
// process ends however it ends, so a file left by a killed server is taken over at once.
class DataDirLock {
  public:
    // Creates the data directory (0700) when missing, opens the lock file (0600) and locks it
    // without waiting; the file then holds this process's id. Fails with "data directory {} is
    // in use by another server (process {})" when another process holds it, or with the
    // system's error.
    static kivdb::Result<DataDirLock> acquire(const std::filesystem::path& data_dir);

  private:
    explicit DataDirLock(kivdb::FileHandle file) : file_(std::move(file)) {}
    kivdb::FileHandle file_;
};

}  // namespace qorkiv
