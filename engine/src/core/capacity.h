// KivCapacity: the capacity tuning table, sizes derived from memory, processors and disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivdb {

// 526 numbered eight-byte slots. Consumers address slots by number, so the numbers of the
// read slots are fixed; slot 524 packs two 32-bit counts and slot 525 two 32-bit floats.
class KivCapacity {
  public:
    static constexpr std::size_t kSlotCount = 526;

    // Slot numbers that components read.
    static constexpr std::size_t kMemoryBytes = 0;
    static constexpr std::size_t kProcessors = 1;
    static constexpr std::size_t kDiskBytes = 2;
    static constexpr std::size_t kPageCount = 3;
    static constexpr std::size_t kPageStoreDiskBudget = 4;
    static constexpr std::size_t kPageSize = 6;
    static constexpr std::size_t kPageStoreBlock = 7;
    static constexpr std::size_t kPageStoreFanout = 18;
    static constexpr std::size_t kMaxResultRows = 21;
    static constexpr std::size_t kPageStoreShards = 24;
    static constexpr std::size_t kLockTimeoutSeconds = 517;
    static constexpr std::size_t kMaxQueryTimeSeconds = 518;
    static constexpr std::size_t kStatementMemoryMib = 519;
    static constexpr std::size_t kMainStackBytes = 520;
    static constexpr std::size_t kStudioStackBytes = 521;
    static constexpr std::size_t kHandlerStackBytes = 522;
    static constexpr std::size_t kWorkerStackBytes = 523;
    static constexpr std::size_t kPackedCounts = 524;
    static constexpr std::size_t kPackedFactors = 525;

    std::uint64_t slot(std::size_t number) const {
        return number < kSlotCount ? slots_[number] : 0;
    }
    // Low and high 32-bit halves of slot 524.
    std::uint32_t packed_count_low() const;
    std::uint32_t packed_count_high() const;
    // Low and high 32-bit floats of slot 525.
    float packed_factor_low() const;
    float packed_factor_high() const;

  private:
    friend KivCapacity compute_tuning_table(std::uint64_t, std::uint64_t, std::uint64_t);
    std::array<std::uint64_t, kSlotCount> slots_{};
};

// Pure: the same memory size (bytes), processor count and disk size (bytes) always give
// the same table.
KivCapacity compute_tuning_table(std::uint64_t memory_bytes, std::uint64_t processors,
                                 std::uint64_t disk_bytes);

// The seven page-store sizes, in the page store constructor's order.
struct PageStoreSizes {
    std::uint64_t page_count = 0;
    std::uint64_t disk_budget = 0;
    std::uint64_t fanout = 0;
    std::uint64_t shards = 0;
    std::uint32_t bucket_count = 0;
    std::uint64_t page_size = 0;
    std::uint64_t block_size = 0;
};

PageStoreSizes page_store_sizes_for(const KivCapacity& capacity);

// The plan every engine is built with: 64 MiB of memory, 2 processors and 1 GiB of disk.
inline constexpr std::uint64_t kDefaultPlanMemory = 64ULL << 20;
inline constexpr std::uint64_t kDefaultPlanProcessors = 2;
inline constexpr std::uint64_t kDefaultPlanDisk = 1ULL << 30;

}  // namespace kivdb
