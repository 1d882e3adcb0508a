// The bytes of a COPY FROM STDIN held in one piece until CopyDone. The buffer is mapped memory
// that the kernel grows in place (or moves without copying), so tens of megabytes of data are
// neither copied on each growth nor written to fresh pages twice, and go straight back to the
// system when the buffer is dropped.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace qorkiv {

class CopyBuffer {
  public:
    CopyBuffer() = default;
    ~CopyBuffer();
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    CopyBuffer(CopyBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    CopyBuffer& operator=(CopyBuffer&&) = delete;

    // Appends `bytes`; false (and nothing appended) when the memory cannot be had.
    bool append(std::string_view bytes);
    // Drops the bytes and gives the memory back.
    void clear();

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

  private:
    bool grow_to(std::size_t wanted);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace qorkiv
