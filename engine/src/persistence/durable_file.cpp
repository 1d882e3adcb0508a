// POSIX file steps behind the durable formats: fsync needs raw descriptors.
#include "persistence/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "persistence/write_result.h"

namespace kivdb {
namespace {

// Builds durable file replacement from small steps that stop at the first failure and report it
// through io_error. Bytes go in through write_all_at, sync_file forces them to disk, and
// rename_durably then moves the file to its final name and syncs the directory. That order
// matters: renaming before the fsync could leave the final name on incomplete contents after a
// crash. FileHandle owns the descriptors, so early returns close them.
Status make_one_directory(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), kPrivateDirectoryMode) == 0) return ok_status();
    if (errno != EEXIST) return io_error("create directory", dir);
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return io_error("examine", dir);
    // EEXIST also comes back for a plain file of that name. stat follows links, so a link to a
    // directory is accepted.
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return io_error("create directory", dir);
    }
    return ok_status();
}

}  // namespace

// Reads errno, so call it before anything else can change it; code that finds a failure without a
// system error sets errno first.
Error io_error(std::string_view what, const std::filesystem::path& path) {
    const std::string reason = std::error_code(errno, std::generic_category()).message();
    return Error{std::string(what) + " " + path.string() + ": " + reason};
}

Status make_private_directories(const std::filesystem::path& dir) {
    if (dir.empty()) return ok_status();
    std::filesystem::path partial;
    // Goes from the outside in: "/a/b" makes "/a", then "/a/b". The root and the empty part after
    // a trailing slash are skipped.
    for (const auto& part : dir) {
        partial /= part;
        if (part == "/" || part.empty()) continue;
        if (auto made = make_one_directory(partial); !made) return made;
    }
    return ok_status();
}

Status sync_directory(const std::filesystem::path& dir) {
    // The parent path of a bare file name is empty and means the current directory.
    const std::filesystem::path target = dir.empty() ? std::filesystem::path(".") : dir;
    FileHandle handle(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.is_open()) return io_error("open directory", target);
    return sync_file(handle.get(), target);
}

// A write may take fewer bytes than asked: if 4 of 10 bytes at offset 100 go in, the next round
// writes 6 at offset 104.
Status write_all_at(int fd, std::string_view bytes, std::uint64_t offset,
                    const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const Result<std::size_t> written = bytes_written(
            ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), path);
        if (!written) return Error{written.error()};
        bytes.remove_prefix(*written);
        offset += *written;
    }
    return ok_status();
}

Result<std::size_t> bytes_written(ssize_t result, const std::filesystem::path& path) {
    if (result > 0) return static_cast<std::size_t>(result);
    // An interrupted call counts as zero bytes written, so the loop in write_all_at tries again.
    if (result < 0 && errno == EINTR) return std::size_t{0};
    // A write of zero bytes sets no errno and would keep that loop spinning, so it becomes an I/O
    // error.
    if (result == 0) errno = EIO;
    return io_error("write", path);
}

Status sync_file(int fd, const std::filesystem::path& path) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return io_error("fsync", path);
    }
    return ok_status();
}

Status write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           kPrivateFileMode));
    if (!file.is_open()) return io_error("create", path);
    if (auto written = write_all_at(file.get(), bytes, 0, path); !written) return written;
    if (auto synced = sync_file(file.get(), path); !synced) return synced;
    // Closed by hand to see the error. The handle gives up the descriptor first, or its destructor
    // would close the same number again.
    if (::close(file.release()) != 0) return io_error("close", path);
    return ok_status();
}

// Both paths must be on one filesystem. If the directory sync fails, the new name is already in
// place although an error is returned.
Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return io_error("rename", from);
    return sync_directory(to.parent_path());
}

// The caller picks `tmp`, which is truncated if it exists, so two writers must not share it. A
// failed write leaves it there.
Status replace_file_durably(const std::filesystem::path& path,
                            const std::filesystem::path& tmp, std::string_view bytes) {
    if (auto written = write_file_synced(tmp, bytes); !written) return written;
    return rename_durably(tmp, path);
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    // An absolute path keeps the parent directory non-empty for the sync after the rename.
    const std::filesystem::path target = std::filesystem::absolute(path);
    std::string pattern = target.string() + ".tmp-XXXXXX";
    FileHandle file(::mkostemp(pattern.data(), O_CLOEXEC));  // mode 0600
    if (!file.is_open()) return io_error("create", pattern);
    // Taken only now because mkostemp replaces the X's in `pattern` with the name it chose.
    const std::filesystem::path tmp = pattern;
    Status done = write_all_at(file.get(), bytes, 0, tmp);
    if (done) done = sync_file(file.get(), tmp);
    if (done && ::close(file.release()) != 0) done = io_error("close", tmp);
    if (done) done = rename_durably(tmp, target);
    // When only the directory sync failed, the file has already been renamed and this finds
    // nothing to remove.
    if (!done) ::unlink(tmp.c_str());
    return done;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return io_error("open", path);
    // Read straight into a buffer of the file's size (one byte more shows the end without a
    // second pass): a checkpoint of a large table is read once, never copied while growing.
    struct stat info {};
    const std::size_t expected =
        ::fstat(file.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size)
                                                            : 0;
    std::string bytes(expected + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        // Reached when the file is longer than fstat reported. A full buffer would ask for zero
        // bytes, and the 0 returned would pass for the end of the file.
        if (size == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return io_error("read", path);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    bytes.resize(size);
    return bytes;
}

Result<std::vector<std::string>> list_directory(const std::filesystem::path& dir) {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) return io_error("list directory", dir);
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // starts from zero.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    // Saved because closedir may overwrite it before io_error reads it.
    const int read_errno = errno;
    ::closedir(stream);
    if (read_errno != 0) {
        errno = read_errno;
        return io_error("list directory", dir);
    }
    return names;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this check, assigning a handle to itself would close the descriptor it goes on
    // holding.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// Hands the descriptor to the caller, who must close it; the -1 left behind makes the destructor
// do nothing.
int FileHandle::release() { return std::exchange(fd_, -1); }

}  // namespace kivdb
