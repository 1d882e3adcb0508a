// Prefaulting a buffer's pages with madvise(MADV_POPULATE_WRITE), in large pages where the
// system has them, and handing them back with madvise(MADV_DONTNEED).
#include "core/populate_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kivdb {

namespace {

struct PageRange {
    void* begin = nullptr;
    std::size_t bytes = 0;
};

// The pages wholly inside the buffer: the rest of a page the buffer starts or ends in may
// belong to someone else's allocation. Empty when there are none.
PageRange whole_pages(void* data, std::size_t bytes) {
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0 || data == nullptr) return {};
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin) return {};
    return {reinterpret_cast<void*>(begin), end - begin};
}

}  // namespace

void populate_for_writing(void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const PageRange pages = whole_pages(data, bytes);
    if (pages.bytes == 0) return;
    // Large pages where the system offers them: fewer pages to populate, and fewer misses of
    // the address cache when the buffer is walked later.
    (void)::madvise(pages.begin, pages.bytes, MADV_HUGEPAGE);
    (void)::madvise(pages.begin, pages.bytes, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

void release_pages(void* data, std::size_t bytes) {
    const PageRange pages = whole_pages(data, bytes);
    if (pages.bytes == 0) return;
    (void)::madvise(pages.begin, pages.bytes, MADV_DONTNEED);
}

}  // namespace kivdb
