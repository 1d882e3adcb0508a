// A whole file mapped read-only into memory, for readers of large files (a checkpoint) that
// would otherwise zero a buffer of the file's size and copy every byte into it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace kivdb {

class MappedFile {
  public:
    // Maps the file at `path`; an empty file maps to an empty view. Fails when the file
    // cannot be opened, examined or mapped.
    static Result<MappedFile> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // The file's bytes as they were mapped; valid while this object lives.
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

  private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void unmap();

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace kivdb
