// Files on the server named by COPY: path checks and whole-file reads and writes.
#include "dml/copy_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/path_inside.h"

namespace kivdb {

namespace {

// Copies the message into a string at once, because strerror may reuse its buffer on a later call.
std::string system_error(int code) { return std::strerror(code); }

Error read_error(const std::string& path, const std::string& reason) {
    return Error{"COPY FROM: cannot read '" + path + "': " + reason};
}

// Takes the error code as an argument, so errno is read at the call, before building the message
// could change it.
Error write_error(const std::string& path, int code) {
    return Error{"COPY TO: cannot write '" + path + "': " + system_error(code)};
}

// Closes the descriptor when the scope ends.
class FileDescriptor {
  public:
    // Takes ownership of the descriptor. A negative one from a failed open is accepted and is not
    // closed.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error of close (a late write failure on some file systems).
    int close_now() {
        const int result = ::close(fd_);
        // Marks the descriptor as gone, so the destructor does not close the same number a second
        // time.
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

}  // namespace

Status check_copy_path(std::string_view path, const std::filesystem::path& data_dir) {
    if (path.empty() || path.front() != '/') {
        return Error{"relative path not allowed for COPY to or from a file"};
    }
    if (lies_inside(std::filesystem::path(path), data_dir)) {
        return Error{"COPY may not read or write files inside the data directory"};
    }
    return ok_status();
}

Result<std::string> read_copy_file(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return read_error(path, system_error(errno));
    struct stat info {};
    // Asks about the open descriptor and not the path, so type and size belong to the very file
    // that is read below.
    if (::fstat(fd.get(), &info) != 0) return read_error(path, system_error(errno));
    if (!S_ISREG(info.st_mode)) return read_error(path, "not a regular file");
    // A file of exactly 1 GiB still passes.
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxCopyFileBytes) {
        return read_error(path, "larger than 1 GiB");
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return read_error(path, system_error(errno));
        // The file became shorter after fstat; the resize below then drops the unread zero bytes.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    content.resize(done);
    return content;
}

Status write_copy_file(const std::string& path, std::string_view content) {
    // Opening already truncates, so the caller needs its content complete by now. The mode applies
    // only to a newly created file.
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return write_error(path, errno);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return write_error(path, errno);
        // A write may take only part of the bytes; the next round goes on from there.
        done += static_cast<std::size_t>(n);
    }
    // Closed by hand because the destructor would drop an error that shows up only now.
    if (fd.close_now() != 0) return write_error(path, errno);
    return ok_status();
}

}  // namespace kivdb
