// KeySlots: insertion, removal and growth.
#include "schema/key_slots.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/populate_memory.h"

namespace kivdb {

namespace {

// Slot arrays from this size on have their pages made present when they are made.
constexpr std::size_t kPopulatedSlotBytes = 1 << 20;

// The smallest table size at which `entries` fill at most half of it.
std::size_t half_full_size(std::size_t entries) {
    std::size_t size = 16;
    while ((entries + 1) * 2 > size) size *= 2;
    return size;
}

}  // namespace

void KeySlots::insert(std::uint64_t hash, std::size_t row) {
    if ((used_ + 1) * 4 > capacity_ * 3) grow();
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.row != kEmpty && slot.row != kRemoved) continue;
        if (slot.row == kEmpty) ++used_;
        slot = {hash, static_cast<std::uint64_t>(row) + 1};
        ++live_;
        return;
    }
}

void KeySlots::erase(std::uint64_t hash, std::size_t row) {
    if (capacity_ == 0) return;
    const std::size_t mask = capacity_ - 1;
    const std::uint64_t wanted = static_cast<std::uint64_t>(row) + 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.row == kEmpty) return;
        if (slot.row == wanted && slot.hash == hash) {
            slot.row = kRemoved;
            --live_;
            return;
        }
    }
}

void KeySlots::grow() {
    // Sized for the live entries alone: removal marks are dropped, and the table is at most
    // half full afterwards.
    rehash(half_full_size(live_));
}

void KeySlots::reserve(std::size_t entries) {
    // Just the room insert() allows (three quarters full), not the slack grow() leaves: a
    // reservation must not cost more memory than growing to the same entries would.
    std::size_t size = std::max<std::size_t>(capacity_, 16);
    while ((entries + 1) * 4 > size * 3) size *= 2;
    if (size > capacity_) rehash(size);
}

KeySlots::SlotArray KeySlots::zeroed_slots(std::size_t count) {
    auto* slots = static_cast<Slot*>(std::calloc(count, sizeof(Slot)));
    // Out of memory fails the statement as a failed allocation anywhere does.
    if (slots == nullptr) throw std::bad_alloc();
    // Keys hash all over the array, so every page of a large one is reached soon after it is
    // made: asked for at once, its pages cost one call instead of a fault each.
    if (count * sizeof(Slot) >= kPopulatedSlotBytes)
        populate_for_writing(slots, count * sizeof(Slot));
    return SlotArray(slots);
}

KeySlots::KeySlots(const KeySlots& other)
    : capacity_(other.capacity_), used_(other.used_), live_(other.live_) {
    if (capacity_ == 0) return;
    slots_ = zeroed_slots(capacity_);
    std::memcpy(slots_.get(), other.slots_.get(), capacity_ * sizeof(Slot));
}

KeySlots& KeySlots::operator=(const KeySlots& other) {
    if (this != &other) *this = KeySlots(other);
    return *this;
}

void KeySlots::rehash(std::size_t size) {
    const SlotArray old = std::exchange(slots_, zeroed_slots(size));
    const std::size_t old_capacity = std::exchange(capacity_, size);
    used_ = 0;
    for (std::size_t i = 0; i < old_capacity; ++i) {
        if (old[i].row != kEmpty && old[i].row != kRemoved) place(old[i].hash, old[i].row);
    }
}

void KeySlots::place(std::uint64_t hash, std::uint64_t row) {
    const std::size_t mask = capacity_ - 1;
    std::size_t i = hash & mask;
    while (slots_[i].row != kEmpty) i = (i + 1) & mask;
    slots_[i] = {hash, row};
    ++used_;
}

}  // namespace kivdb
