// CopyBuffer: anonymous mappings grown with mremap.
#include "pg/copy_buffer.h"

#include <sys/mman.h>

#include <cstring>

namespace qorkiv {

namespace {

// One huge page: the buffer asks for huge pages, so that tens of megabytes of data fault in a
// few dozen times rather than once every 4 KiB.
constexpr std::size_t kFirstCapacity = std::size_t{2} << 20;

}  // namespace

CopyBuffer::~CopyBuffer() { clear(); }

void CopyBuffer::clear() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

bool CopyBuffer::grow_to(std::size_t wanted) {
    std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_;
    while (capacity < wanted) capacity *= 2;
    void* moved = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;
    data_ = static_cast<char*>(moved);
    capacity_ = capacity;
    // Advice only: without huge pages the buffer works the same.
    (void)::madvise(data_, capacity_, MADV_HUGEPAGE);
    return true;
}

bool CopyBuffer::append(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > capacity_ - size_ && !grow_to(size_ + bytes.size())) return false;
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
}

}  // namespace qorkiv
