// Whether a file path lies inside a directory once symbolic links and ".." are resolved: the
// test every writer of a file named by a client or an operator makes against the data directory.
#pragma once

#include <filesystem>

namespace kivdb {

// `path` as the operating system would reach it: relative to the working directory, symbolic
// links (also a dangling one in the last place, which a write would follow) and ".." resolved
// through the nearest existing parent, the parts that do not exist yet appended as written.
std::filesystem::path resolve_path(const std::filesystem::path& path);

// True when `path`, resolved, is `directory` or lies below it (resolved alike). Besides the
// names, each existing ancestor of the path is compared with the directory by device and inode,
// so a second mount of the same directory (a bind mount) is inside too. No directory (an empty
// path) holds nothing.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& directory);

// True when `path` lies inside `directory` but not in its subfolder named `own` (the folder a
// writer of the server keeps its own files in there), everything resolved: a subfolder that is
// a link elsewhere inside the directory does not count as its own.
bool lies_inside_except(const std::filesystem::path& path, const std::filesystem::path& directory,
                        const std::filesystem::path& own);

}  // namespace kivdb
