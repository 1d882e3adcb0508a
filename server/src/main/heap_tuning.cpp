// Allocator thresholds set once at start, before any worker thread has its own heap.
#include "main/heap_tuning.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <thread>

namespace qorkiv {

namespace {

// Free memory at the top of a heap is handed back beyond this much.
constexpr std::size_t kTrimThreshold = std::size_t{128} << 20;
// Blocks up to this size come from the heap, so they are reused too; larger ones are mapped.
// (glibc's own upper bound for the threshold it adapts by itself on 64-bit systems.)
constexpr std::size_t kMapThreshold = std::size_t{32} << 20;
// Heaps per hardware thread. Each heap keeps what its threads freed (above all the top of its
// last segment, which only a free at that top hands back), and glibc would make up to eight per
// core, one for each new session thread: sessions on different pool threads then kept a large
// result's worth each, side by side. A few per core still spares concurrent sessions waiting on
// each other's allocations.
constexpr unsigned kHeapsPerCore = 2;

}  // namespace

void keep_freed_heap_for_reuse() {
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ::mallopt(M_ARENA_MAX, static_cast<int>(cores * kHeapsPerCore));
}

}  // namespace qorkiv
