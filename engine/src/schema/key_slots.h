// KeySlots: an open-addressed table of row positions under their key hashes.
//
// A slot keeps only the low half of the key's hash and the row's position; whether a row holds a
// probed key is asked of the row itself, so no key is copied into the structure and a probe
// allocates nothing. Growing and removing use the kept hash bits and never look at rows, so a row
// may already hold new values when its old entry is removed. Positions are inserted as given:
// the caller keeps the first row of a key by finding before inserting.
//
// A slot is eight bytes while every position fits in 32 bits, and the table is sized to what it
// holds rather than to a power of two, so a key structure costs a table of a million rows about
// 11 MB; the first position past 32 bits moves the entries to slots with 64-bit positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

namespace kivdb {

// Frees a slot array: unmaps `mapped_bytes` of it, or hands it to free() when that is 0.
void release_slot_array(void* slots, std::size_t mapped_bytes);

// The slots of one KeySlots whose positions fit `Row`. The low 32 bits of a key's hash place
// its slot (scaled to the table's size by a multiply) and sift out other keys before a row is
// asked.
template <class Row>
class SlotTable {
  public:
    // `row` holds the position plus one; 0 marks a never-used slot, kRemoved a removed entry.
    struct Slot {
        std::uint32_t hash = 0;
        Row row = 0;
    };
    static constexpr Row kEmpty = 0;
    static constexpr Row kRemoved = static_cast<Row>(~Row{0});
    // The largest position a slot holds.
    static constexpr std::uint64_t kLastRow = std::uint64_t{kRemoved} - 2;

    SlotTable() = default;
    SlotTable(const SlotTable& other);
    SlotTable& operator=(const SlotTable& other);
    SlotTable(SlotTable&&) noexcept = default;
    SlotTable& operator=(SlotTable&&) noexcept = default;

    template <class Holds>
    std::optional<std::size_t> find(std::uint64_t hash, const Holds& holds) const {
        if (capacity_ == 0) return std::nullopt;
        const auto low = static_cast<std::uint32_t>(hash);
        for (std::size_t i = home(low);; i = next(i)) {
            const Slot& slot = slots_[i];
            if (slot.row == kEmpty) return std::nullopt;
            if (slot.row != kRemoved && slot.hash == low && holds(slot.row - 1)) {
                return static_cast<std::size_t>(slot.row - 1);
            }
        }
    }
    // The slot a probe of `hash` starts at (null in an empty table), for a caller that asks
    // the cache for it ahead of the probe.
    const void* probe_start(std::uint64_t hash) const {
        return capacity_ == 0 ? nullptr : &slots_[home(static_cast<std::uint32_t>(hash))];
    }
    void insert(std::uint64_t hash, std::uint64_t row);
    // insert() unless a row under `hash` for which `holds(row)` is true is there already: one
    // probe finds the key or the slot it takes. True when `row` was inserted.
    template <class Holds>
    bool insert_first(std::uint64_t hash, std::uint64_t row, const Holds& holds) {
        make_room_for_one();
        const auto low = static_cast<std::uint32_t>(hash);
        std::optional<std::size_t> removed;  // the first removed entry passed, taken instead
        for (std::size_t i = home(low);; i = next(i)) {
            Slot& slot = slots_[i];
            if (slot.row == kEmpty) {
                take(removed ? slots_[*removed] : slot, low, row);
                return true;
            }
            if (slot.row == kRemoved) {
                if (!removed) removed = i;
            } else if (slot.hash == low && holds(slot.row - 1)) {
                return false;
            }
        }
    }
    void erase(std::uint64_t hash, std::uint64_t row);
    std::size_t size() const { return live_; }
    std::size_t capacity() const { return capacity_; }
    void reserve(std::size_t entries);
    // Calls `each(hash, row)` for every live entry (the hash's kept low half).
    template <class Each>
    void for_each(const Each& each) const {
        for (std::size_t i = 0; i < capacity_; ++i) {
            const Slot& slot = slots_[i];
            if (slot.row != kEmpty && slot.row != kRemoved) each(slot.hash, slot.row - 1);
        }
    }

  private:
    // Slot arrays come zeroed. A large one is mapped on its own: fresh pages that the system
    // zeroes as they are first touched (a table presized for a big load is not written over
    // twice), handed back whole when the table outgrows it instead of leaving a hole in the
    // heap. A small one comes from calloc.
    struct FreeSlots {
        std::size_t mapped_bytes = 0;  // 0: from calloc
        void operator()(Slot* slots) const { release_slot_array(slots, mapped_bytes); }
    };
    using SlotArray = std::unique_ptr<Slot[], FreeSlots>;
    static SlotArray zeroed_slots(std::size_t count);

    void rehash(std::size_t size);
    // Grows the table when one more entry would fill more than three quarters of it.
    void make_room_for_one();
    // Puts an entry into a free (never used or removed) slot.
    void take(Slot& slot, std::uint32_t hash, std::uint64_t row) {
        if (slot.row == kEmpty) ++used_;
        slot = {hash, static_cast<Row>(row + 1)};
        ++live_;
    }
    void place(std::uint32_t hash, Row row);
    // The slot a hash starts its probe at, and the one after `i` (wrapping around). A table of
    // more than 2^32 slots starts every probe in its first 2^32: slower, never wrong.
    std::size_t home(std::uint32_t hash) const {
        if (capacity_ > std::numeric_limits<std::uint32_t>::max()) return hash;
        return static_cast<std::size_t>((std::uint64_t{hash} * capacity_) >> 32);
    }
    std::size_t next(std::size_t i) const { return i + 1 == capacity_ ? 0 : i + 1; }

    // Any size (none at first), never more than three quarters used.
    SlotArray slots_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;  // entries and removal marks
    std::size_t live_ = 0;
};

extern template class SlotTable<std::uint32_t>;
extern template class SlotTable<std::uint64_t>;

class KeySlots {
  public:
    // The first row under `hash` for which `holds(row)` is true.
    template <class Holds>
    std::optional<std::size_t> find(std::uint64_t hash, const Holds& holds) const {
        return wide_ ? wide_->find(hash, holds) : narrow_.find(hash, holds);
    }
    const void* probe_start(std::uint64_t hash) const {
        return wide_ ? wide_->probe_start(hash) : narrow_.probe_start(hash);
    }
    void insert(std::uint64_t hash, std::size_t row);
    // The same unless a row under `hash` for which `holds(row)` is true is there already (one
    // probe); true when `row` was inserted.
    template <class Holds>
    bool insert_first(std::uint64_t hash, std::size_t row, const Holds& holds) {
        if (!wide_ && row > SlotTable<std::uint32_t>::kLastRow) widen();
        return wide_ ? wide_->insert_first(hash, row, holds)
                     : narrow_.insert_first(hash, row, holds);
    }
    // Removes the entry of `row` under `hash`, if any.
    void erase(std::uint64_t hash, std::size_t row);
    std::size_t size() const { return wide_ ? wide_->size() : narrow_.size(); }
    // Room for `entries` live entries in all, so that inserting up to that many grows nothing.
    void reserve(std::size_t entries);

    KeySlots() = default;
    KeySlots(const KeySlots& other);
    KeySlots& operator=(const KeySlots& other);
    KeySlots(KeySlots&&) noexcept = default;
    KeySlots& operator=(KeySlots&&) noexcept = default;

  private:
    // Moves the entries to 64-bit positions, for good.
    void widen();

    SlotTable<std::uint32_t> narrow_;
    std::unique_ptr<SlotTable<std::uint64_t>> wide_;  // set once a position outgrew narrow_
};

}  // namespace kivdb
