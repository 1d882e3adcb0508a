// Fixing the heap's thresholds at the allocator's starting values.
#include "persistence/startup_heap.h"

#include <malloc.h>

namespace kivdb {
namespace {

// Blocks from this size on are mapped on their own, and a freed top over it is given back.
constexpr int kThresholdBytes = 128 * 1024;

}  // namespace

void fix_heap_thresholds() {
    (void)mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
    (void)mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
}

}  // namespace kivdb
