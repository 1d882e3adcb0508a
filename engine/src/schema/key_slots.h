// KeySlots: an open-addressed table of row positions under their key hashes.
//
// A slot keeps only the key's hash and the row's position; whether a row holds a probed key is
// asked of the row itself, so no key is copied into the structure and a probe allocates nothing.
// Growing and removing use the kept hashes and never look at rows, so a row may already hold new
// values when its old entry is removed. Positions are inserted as given: the caller keeps the
// first row of a key by finding before inserting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace kivdb {

class KeySlots {
  public:
    KeySlots() = default;
    // A copy of every slot (a key structure a read view shares, copied before it changes).
    KeySlots(const KeySlots& other);
    KeySlots& operator=(const KeySlots& other);
    KeySlots(KeySlots&&) noexcept = default;
    KeySlots& operator=(KeySlots&&) noexcept = default;

    // The first row under `hash` for which `holds(row)` is true.
    template <class Holds>
    std::optional<std::size_t> find(std::uint64_t hash, const Holds& holds) const {
        if (capacity_ == 0) return std::nullopt;
        const std::size_t mask = capacity_ - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.row == kEmpty) return std::nullopt;
            if (slot.row != kRemoved && slot.hash == hash && holds(slot.row - 1)) {
                return slot.row - 1;
            }
        }
    }
    void insert(std::uint64_t hash, std::size_t row);
    // Removes the entry of `row` under `hash`, if any.
    void erase(std::uint64_t hash, std::size_t row);
    std::size_t size() const { return live_; }
    // Room for `entries` live entries in all, so that inserting up to that many grows nothing.
    void reserve(std::size_t entries);

  private:
    // `row` holds the position plus one; 0 marks a never-used slot, kRemoved a removed entry.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t row = 0;
    };
    static constexpr std::uint64_t kEmpty = 0;
    static constexpr std::uint64_t kRemoved = ~std::uint64_t{0};
    // Slot arrays come zeroed from calloc: a large one is fresh pages that the system zeroes as
    // they are first touched, so a table presized for a big load is not written over twice.
    struct FreeSlots {
        void operator()(Slot* slots) const { std::free(slots); }
    };
    using SlotArray = std::unique_ptr<Slot[], FreeSlots>;
    static SlotArray zeroed_slots(std::size_t count);

    void grow();
    void rehash(std::size_t size);
    void place(std::uint64_t hash, std::uint64_t row);

    // A power of two in size (none at first), never more than three quarters used.
    SlotArray slots_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;  // entries and removal marks
    std::size_t live_ = 0;
};

}  // namespace kivdb
