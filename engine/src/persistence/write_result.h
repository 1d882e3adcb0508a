// What one positioned write (pwrite, pwritev) came back with, for loops that write until done.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

#include "core/result.h"

namespace kivdb {

// The number of bytes written (0 when interrupted: try again) or the write's error; a write of
// nothing at all is an error too.
Result<std::size_t> bytes_written(ssize_t result, const std::filesystem::path& path);

}  // namespace kivdb
