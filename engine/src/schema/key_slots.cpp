// KeySlots: insertion, removal and growth.
#include "schema/key_slots.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/populate_memory.h"

namespace kivdb {

namespace {

// Slot arrays from this size on are mapped on their own, their pages made present at once.
constexpr std::size_t kMappedSlotBytes = 1 << 20;

constexpr std::size_t kMinimumSize = 16;

// The table size at which `entries` fill half of it.
std::size_t half_full_size(std::size_t entries) {
    return std::max(kMinimumSize, (entries + 1) * 2);
}

// The smallest table size at which `entries` fill at most three quarters of it.
std::size_t three_quarters_size(std::size_t entries) {
    return std::max(kMinimumSize, ((entries + 1) * 4 + 2) / 3);
}

}  // namespace

template <class Row>
void SlotTable<Row>::make_room_for_one() {
    if ((used_ + 1) * 4 > capacity_ * 3) {
        // Sized for the live entries alone: removal marks are dropped, and the table is at most
        // half full afterwards.
        rehash(half_full_size(live_));
    }
}

template <class Row>
void SlotTable<Row>::insert(std::uint64_t hash, std::uint64_t row) {
    make_room_for_one();
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t i = home(low);; i = next(i)) {
        Slot& slot = slots_[i];
        if (slot.row != kEmpty && slot.row != kRemoved) continue;
        take(slot, low, row);
        return;
    }
}

template <class Row>
void SlotTable<Row>::erase(std::uint64_t hash, std::uint64_t row) {
    if (capacity_ == 0 || row > kLastRow) return;
    const auto low = static_cast<std::uint32_t>(hash);
    const auto wanted = static_cast<Row>(row + 1);
    for (std::size_t i = home(low);; i = next(i)) {
        Slot& slot = slots_[i];
        if (slot.row == kEmpty) return;
        if (slot.row == wanted && slot.hash == low) {
            slot.row = kRemoved;
            --live_;
            return;
        }
    }
}

template <class Row>
void SlotTable<Row>::reserve(std::size_t entries) {
    // Just the room insert() allows (three quarters full), not the slack growing leaves: a
    // reservation must not cost more memory than growing to the same entries would.
    const std::size_t size = three_quarters_size(entries);
    if (size > capacity_) rehash(size);
}

void release_slot_array(void* slots, std::size_t mapped_bytes) {
    if (mapped_bytes == 0) {
        std::free(slots);
    } else {
        (void)::munmap(slots, mapped_bytes);
    }
}

template <class Row>
typename SlotTable<Row>::SlotArray SlotTable<Row>::zeroed_slots(std::size_t count) {
    const std::size_t bytes = count * sizeof(Slot);
    if (bytes < kMappedSlotBytes) {
        auto* slots = static_cast<Slot*>(std::calloc(count, sizeof(Slot)));
        // Out of memory fails the statement as a failed allocation anywhere does.
        if (slots == nullptr) throw std::bad_alloc();
        return SlotArray(slots, FreeSlots{0});
    }
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    // Keys hash all over the array, so every page of a large one is reached soon after it is
    // made: asked for at once, its pages cost one call instead of a fault each.
    populate_for_writing(pages, bytes);
    return SlotArray(static_cast<Slot*>(pages), FreeSlots{bytes});
}

template <class Row>
SlotTable<Row>::SlotTable(const SlotTable& other)
    : capacity_(other.capacity_), used_(other.used_), live_(other.live_) {
    if (capacity_ == 0) return;
    slots_ = zeroed_slots(capacity_);
    std::memcpy(slots_.get(), other.slots_.get(), capacity_ * sizeof(Slot));
}

template <class Row>
SlotTable<Row>& SlotTable<Row>::operator=(const SlotTable& other) {
    if (this != &other) *this = SlotTable(other);
    return *this;
}

template <class Row>
void SlotTable<Row>::rehash(std::size_t size) {
    const SlotArray old = std::exchange(slots_, zeroed_slots(size));
    const std::size_t old_capacity = std::exchange(capacity_, size);
    used_ = 0;
    for (std::size_t i = 0; i < old_capacity; ++i) {
        if (old[i].row != kEmpty && old[i].row != kRemoved) place(old[i].hash, old[i].row);
    }
}

template <class Row>
void SlotTable<Row>::place(std::uint32_t hash, Row row) {
    std::size_t i = home(hash);
    while (slots_[i].row != kEmpty) i = next(i);
    slots_[i] = {hash, row};
    ++used_;
}

template class SlotTable<std::uint32_t>;
template class SlotTable<std::uint64_t>;

KeySlots::KeySlots(const KeySlots& other)
    : narrow_(other.narrow_),
      wide_(other.wide_ ? std::make_unique<SlotTable<std::uint64_t>>(*other.wide_) : nullptr) {}

KeySlots& KeySlots::operator=(const KeySlots& other) {
    if (this != &other) *this = KeySlots(other);
    return *this;
}

void KeySlots::insert(std::uint64_t hash, std::size_t row) {
    if (!wide_ && row > SlotTable<std::uint32_t>::kLastRow) widen();
    if (wide_) {
        wide_->insert(hash, row);
    } else {
        narrow_.insert(hash, row);
    }
}

void KeySlots::erase(std::uint64_t hash, std::size_t row) {
    if (wide_) {
        wide_->erase(hash, row);
    } else {
        narrow_.erase(hash, row);
    }
}

void KeySlots::reserve(std::size_t entries) {
    if (wide_) {
        wide_->reserve(entries);
    } else {
        narrow_.reserve(entries);
    }
}

void KeySlots::widen() {
    auto wide = std::make_unique<SlotTable<std::uint64_t>>();
    wide->reserve(narrow_.size() + 1);
    narrow_.for_each([&wide](std::uint32_t hash, std::uint64_t row) { wide->insert(hash, row); });
    wide_ = std::move(wide);
    narrow_ = SlotTable<std::uint32_t>();
}

}  // namespace kivdb
