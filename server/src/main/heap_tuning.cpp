// Allocator thresholds set once at start, before any worker thread has its own heap.
#include "main/heap_tuning.h"

#include <malloc.h>

#include <cstddef>

namespace qorkiv {

namespace {

// Free memory at the top of a heap is handed back beyond this much.
constexpr std::size_t kTrimThreshold = std::size_t{128} << 20;
// Blocks up to this size come from the heap, so they are reused too; larger ones are mapped.
// (glibc's own upper bound for the threshold it adapts by itself on 64-bit systems.)
constexpr std::size_t kMapThreshold = std::size_t{32} << 20;

}  // namespace

void keep_freed_heap_for_reuse() {
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold));
}

}  // namespace qorkiv
