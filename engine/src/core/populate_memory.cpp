// Prefaulting a buffer's pages with madvise(MADV_POPULATE_WRITE), in large pages where the
// system has them.
#include "core/populate_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kivdb {

void populate_for_writing(void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0 || data == nullptr) return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    // Only the pages wholly inside the buffer: the rest of a page the buffer starts or ends in
    // may belong to someone else's allocation.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin) return;
    void* const pages = reinterpret_cast<void*>(begin);
    // Large pages where the system offers them: fewer pages to populate, and fewer misses of
    // the address cache when the buffer is walked later.
    (void)::madvise(pages, end - begin, MADV_HUGEPAGE);
    (void)::madvise(pages, end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace kivdb
