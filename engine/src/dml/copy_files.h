// Files on the server named by COPY: which paths may be used, and reading and writing them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

// COPY reads files of at most this size; a larger one is refused rather than held in memory.
inline constexpr std::uintmax_t kMaxCopyFileBytes = std::uintmax_t{1} << 30;

// A path COPY may use: absolute, and not inside the data directory (empty when the engine has
// none), symbolic links resolved. Fails with the reason.
Status check_copy_path(std::string_view path, const std::filesystem::path& data_dir);

// The whole file; fails with "COPY FROM: cannot read '{}': {}".
Result<std::string> read_copy_file(const std::string& path);

// Creates (mode 0600) or truncates the file and writes `content`; fails with
// "COPY TO: cannot write '{}': {}". A symbolic link in the last place is not followed.
Status write_copy_file(const std::string& path, std::string_view content);

}  // namespace kivdb
