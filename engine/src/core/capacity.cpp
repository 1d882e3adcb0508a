// The capacity tuning table: every slot a closed formula of memory, processors and disk.
#include "core/capacity.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace kivdb {

namespace {

constexpr std::uint64_t kMiB = 1ULL << 20;
constexpr std::uint64_t kGiB = 1ULL << 30;

// Picks one of four sizes by the memory band: below 4 GiB, 16 GiB, 64 GiB, or above.
std::uint64_t by_memory_band(std::uint64_t memory, std::uint64_t below4, std::uint64_t below16,
                             std::uint64_t below64, std::uint64_t above) {
    // Each bound is exclusive, so exactly 4 GiB already takes the second size, while the default
    // plan's 64 MiB takes the first.
    if (memory < (1ULL << 32)) return below4;
    if (memory < (1ULL << 34)) return below16;
    if (memory < (1ULL << 36)) return below64;
    return above;
}

}  // namespace

// Slot 524 holds 64 in this half and 3 in the other; the mask drops the high count.
std::uint32_t KivCapacity::packed_count_low() const {
    return static_cast<std::uint32_t>(slots_[kPackedCounts] & 0xFFFFFFFFULL);
}

std::uint32_t KivCapacity::packed_count_high() const {
    return static_cast<std::uint32_t>(slots_[kPackedCounts] >> 32);
}

// The 32 bits are reinterpreted, not converted as a number, which gives back exactly the 4.0 that
// was packed here.
float KivCapacity::packed_factor_low() const {
    return std::bit_cast<float>(static_cast<std::uint32_t>(slots_[kPackedFactors] & 0xFFFFFFFFULL));
}

float KivCapacity::packed_factor_high() const {
    return std::bit_cast<float>(static_cast<std::uint32_t>(slots_[kPackedFactors] >> 32));
}

KivCapacity compute_tuning_table(std::uint64_t memory_bytes, std::uint64_t processors,
                                 std::uint64_t disk_bytes) {
    const std::uint64_t m = memory_bytes;
    const std::uint64_t p = processors;
    // The slots start zeroed, so a number that gets no assignment below reads as 0.
    KivCapacity table;
    auto& s = table.slots_;
    s[KivCapacity::kMemoryBytes] = m;
    s[KivCapacity::kProcessors] = p;
    s[KivCapacity::kDiskBytes] = disk_bytes;
    // One page for every 16 KiB of memory: 64 MiB gives 4096 pages.
    s[KivCapacity::kPageCount] = m >> 14;
    // One percent of the disk, rounded down, up to 256 MiB; a 1 GiB disk gives 10737418 bytes.
    s[KivCapacity::kPageStoreDiskBudget] = std::min<std::uint64_t>(disk_bytes / 100, 268435456);
    s[5] = std::max<std::uint64_t>(m / 16, 1048576);
    s[KivCapacity::kPageSize] = 4096;
    s[KivCapacity::kPageStoreBlock] = 32768;
    // The cap is reached at 1 GiB of memory; 64 MiB gives 4096.
    s[8] = std::min<std::uint64_t>(m / 16384, 65536);
    s[9] = std::min<std::uint64_t>(m / 262144, 1048576);
    s[15] = 4 * p;
    s[KivCapacity::kPageStoreFanout] = 65536;
    s[20] = std::numeric_limits<std::uint64_t>::max();
    s[KivCapacity::kMaxResultRows] = std::max<std::uint64_t>(m / 4096, 500000);
    s[KivCapacity::kPageStoreShards] = 128;
    s[KivCapacity::kLockTimeoutSeconds] = std::max<std::uint64_t>(2 * p, 5);
    // The division drops part of a GiB first, so the floor of 300 holds up to 30 GiB and 31 GiB
    // gives 310.
    s[KivCapacity::kMaxQueryTimeSeconds] = std::max<std::uint64_t>(10 * (m / kGiB), 300);
    // A sixteenth of memory per statement leaves room for the tables, other sessions and the
    // allocator's overhead beyond the rows a statement is charged for.
    s[KivCapacity::kStatementMemoryMib] = std::max<std::uint64_t>(m / 16 / kMiB, 64);
    s[KivCapacity::kMainStackBytes] =
        by_memory_band(m, 32 * kMiB, 64 * kMiB, 96 * kMiB, 128 * kMiB);
    s[KivCapacity::kStudioStackBytes] =
        by_memory_band(m, 16 * kMiB, 32 * kMiB, 48 * kMiB, 64 * kMiB);
    s[KivCapacity::kHandlerStackBytes] =
        by_memory_band(m, 4 * kMiB, 8 * kMiB, 16 * kMiB, 32 * kMiB);
    s[KivCapacity::kWorkerStackBytes] = m < (1ULL << 32) ? 4 * kMiB : 8 * kMiB;
    s[KivCapacity::kPackedCounts] = (3ULL << 32) | 64ULL;
    // The high float's bits are widened to 64 before the shift, because shifting a 32-bit value by
    // 32 is undefined in C++.
    s[KivCapacity::kPackedFactors] =
        (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(0.001F)) << 32) |
        std::bit_cast<std::uint32_t>(4.0F);
    return table;
}

PageStoreSizes page_store_sizes_for(const KivCapacity& capacity) {
    PageStoreSizes sizes;
    sizes.page_count = capacity.slot(KivCapacity::kPageCount);
    sizes.disk_budget = capacity.slot(KivCapacity::kPageStoreDiskBudget);
    sizes.fanout = capacity.slot(KivCapacity::kPageStoreFanout);
    sizes.shards = capacity.slot(KivCapacity::kPageStoreShards);
    // This is the one size taken from half a slot, the low count 64; the others are whole slots.
    sizes.bucket_count = capacity.packed_count_low();
    sizes.page_size = capacity.slot(KivCapacity::kPageSize);
    sizes.block_size = capacity.slot(KivCapacity::kPageStoreBlock);
    return sizes;
}

}  // namespace kivdb
