// File-system steps that must survive a crash: private directories, synced writes, atomic
// replacement. Every failure comes back as an error text naming the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

// Data files hold every table's rows: owner-only.
constexpr unsigned kPrivateFileMode = 0600;
constexpr unsigned kPrivateDirectoryMode = 0700;

// "<what> <path>: <system error>" for the current errno.
Error io_error(std::string_view what, const std::filesystem::path& path);

// Creates the directory and its missing parents with mode 0700; existing ones are kept as
// they are. Fails when the path exists and is not a directory.
Status make_private_directories(const std::filesystem::path& dir);

// fsyncs a directory so a rename or a new entry in it survives power loss.
Status sync_directory(const std::filesystem::path& dir);

// Writes all bytes at the offset, retrying short writes and interrupts.
Status write_all_at(int fd, std::string_view bytes, std::uint64_t offset,
                    const std::filesystem::path& path);
// fsync, retried when interrupted.
Status sync_file(int fd, const std::filesystem::path& path);

// Creates or truncates a file (mode 0600), writes the bytes and fsyncs it.
Status write_file_synced(const std::filesystem::path& path, std::string_view bytes);
// Renames a file over another and fsyncs the directory so the rename survives power loss.
Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `path` with `bytes` crash-safely: write "<tmp>" (mode 0600), fsync it, rename it over
// `path`, fsync the directory. On failure the old file stays in place.
Status replace_file_durably(const std::filesystem::path& path,
                            const std::filesystem::path& tmp, std::string_view bytes);

// Replaces `path` with `bytes` crash-safely under a temporary name of its own beside it
// ("<name>.tmp-XXXXXX", mode 0600, so an existing file of any other name is never touched):
// write, fsync, rename, fsync the directory. On failure the temporary file is removed and
// whatever stood under `path` before stays whole.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Names of the entries of a directory; a directory that cannot be listed is an error.
Result<std::vector<std::string>> list_directory(const std::filesystem::path& dir);

// An open file descriptor closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

}  // namespace kivdb
