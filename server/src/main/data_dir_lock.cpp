// The data directory's lock file: flock for the exclusion, the process id for the operator.
#include "main/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qorkiv {

namespace {

// Reads errno, so it has to be called right after the failing system call, before anything else
// can overwrite it.
std::string system_error(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The process id the holder wrote, or "unknown" while it has not written it yet.
std::string holder_of(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    std::string pid(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid.empty() ? "unknown" : pid;
}

// Called only with the lock held. Truncating first matters when the new id is shorter: "99\n"
// written over "12345\n" would otherwise leave "99\n45\n".
kivdb::Status write_pid(int fd, const std::filesystem::path& path) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0) return kivdb::Error{system_error("cannot truncate", path)};
    // A short write counts as a failure too.
    if (::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()) ||
        ::fsync(fd) != 0) {
        return kivdb::Error{system_error("cannot write", path)};
    }
    return kivdb::ok_status();
}

}  // namespace

kivdb::Result<DataDirLock> DataDirLock::acquire(const std::filesystem::path& data_dir) {
    if (kivdb::Status made = kivdb::make_private_directories(data_dir); !made) {
        return kivdb::Error{made.error()};
    }
    const std::filesystem::path path = data_dir / kDataDirLockFile;
    // Opened without O_TRUNC because the lock is not held yet: truncating here would wipe the id
    // of a running holder. O_NOFOLLOW makes the open fail when the name is a symbolic link.
    kivdb::FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.is_open()) return kivdb::Error{system_error("cannot open", path)};
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; only an interrupted call is tried
    // again.
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return kivdb::Error{system_error("cannot lock", path)};
        return kivdb::Error{"data directory " + data_dir.string() +
                            " is in use by another server (process " + holder_of(file.get()) + ")"};
    }
    if (kivdb::Status written = write_pid(file.get(), path); !written) {
        return kivdb::Error{written.error()};
    }
    // The flock belongs to the open file, so moving the handle into the result carries the lock
    // along.
    return DataDirLock(std::move(file));
}

}  // namespace qorkiv
