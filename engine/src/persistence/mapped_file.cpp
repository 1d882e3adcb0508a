// Read-only whole-file mappings.
#include "persistence/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

#include "persistence/durable_file.h"

namespace kivdb {

// Maps a whole file read-only and ties the mapping's life to one object. A move hands over pointer
// and size and leaves the source empty, so one owner releases the bytes, from the destructor or
// before an assignment. An empty file becomes a null pointer with size 0, because mmap rejects a
// zero length, and unmap then has nothing to release.
Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return io_error("open", path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return io_error("examine", path);
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) return MappedFile(nullptr, 0);
    // Populated up front: the reader walks every page once, in order.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.get(), 0);
    if (data == MAP_FAILED) return io_error("map", path);
    return MappedFile(data, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would unmap the bytes it is meant to keep.
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { unmap(); }

void MappedFile::unmap() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace kivdb
