// RowList: chunk sharing, copying on first write, and the vector-like edits.
#include "core/row_list.h"

#include <algorithm>

namespace kivdb {

RowList::RowList(std::vector<RowSlot>&& slots) : size_(slots.size()) {
    // Rounds up to whole chunks: 130 slots give (130 + 63) >> 6 = 3 chunks, the last holding 2
    // rows.
    chunks_.reserve((slots.size() + kChunkRows - 1) >> kChunkShift);
    for (std::size_t first = 0; first < slots.size(); first += kChunkRows) {
        auto* chunk = new Chunk;
        const std::size_t last = std::min(slots.size(), first + kChunkRows);
        chunk->slots.reserve(last - first);
        std::move(slots.begin() + static_cast<std::ptrdiff_t>(first),
                  slots.begin() + static_cast<std::ptrdiff_t>(last),
                  std::back_inserter(chunk->slots));
        chunks_.push_back(chunk);
    }
    // The slots have been moved from; clearing leaves the caller an empty vector rather than
    // hollow rows.
    slots.clear();
}

RowList::RowList(const RowList& other) : chunks_(other.chunks_), size_(other.size_) {
    // Relaxed order is enough, since the other list's own reference keeps the chunk alive
    // meanwhile. The frozen mark is not copied, so a copy of a frozen list can be written and
    // unshares its chunks as usual.
    for (Chunk* chunk : chunks_) chunk->refs.fetch_add(1, std::memory_order_relaxed);
}

RowList::RowList(RowList&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      size_(std::exchange(other.size_, 0)),
      frozen_(std::exchange(other.frozen_, false)) {
    other.chunks_.clear();
}

RowList& RowList::operator=(const RowList& other) {
    if (this == &other) return *this;
    // The copy takes its references before the move assignment releases this list's chunks, so
    // chunks held by both lists survive.
    RowList copy(other);
    return *this = std::move(copy);
}

RowList& RowList::operator=(RowList&& other) noexcept {
    if (this == &other) return *this;
    release_all();
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    size_ = std::exchange(other.size_, 0);
    frozen_ = std::exchange(other.frozen_, false);
    return *this;
}

RowList::~RowList() { release_all(); }

void RowList::release(Chunk* chunk) {
    // The last holder frees the chunk only after every other holder's reads of it are done.
    if (chunk->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete chunk;
}

void RowList::release_all() {
    for (Chunk* chunk : chunks_) release(chunk);
    chunks_.clear();
    size_ = 0;
}

RowList::Chunk& RowList::unshare(std::size_t index) {
    Chunk* shared = chunks_[index];
    auto* copy = new Chunk;
    // Reserving first carries over the spare room of the shared chunk, so appends after the copy
    // can use it.
    copy->slots.reserve(std::max(shared->slots.size(), shared->slots.capacity()));
    copy->slots = shared->slots;
    chunks_[index] = copy;
    // Released only after the copy, as this list's reference keeps the chunk alive while it is
    // read. If the other holders have let go by now, this frees it.
    release(shared);
    return *copy;
}

std::vector<RowSlot>& RowList::tail() {
    // Every chunk but the last is full, so this holds when the last one is full or there is none:
    // with 128 rows in 2 chunks, row 128 starts a third. The caller adds the row and raises size_.
    if (size_ == chunks_.size() * kChunkRows) {
        auto* chunk = new Chunk;
        chunks_.push_back(chunk);
        return chunk->slots;
    }
    return own(chunks_.size() - 1).slots;
}

void RowList::resize(std::size_t count) {
    if (count >= size_) {
        while (size_ < count) emplace_back();
        return;
    }
    const std::size_t keep_chunks = (count + kChunkRows - 1) >> kChunkShift;
    for (std::size_t c = keep_chunks; c < chunks_.size(); ++c) release(chunks_[c]);
    chunks_.resize(keep_chunks);
    size_ = count;
    // Cutting 130 rows to 70 keeps 2 chunks and trims the second to 6 slots. For a multiple of 64
    // the last kept chunk is already full, so it is neither touched nor copied.
    if (count % kChunkRows != 0) own(keep_chunks - 1).slots.resize(count % kChunkRows);
}

void RowList::clear() { release_all(); }

RowList::iterator RowList::erase(const_iterator first, const_iterator last) {
    const std::size_t from = first.position();
    const std::size_t to = last.position();
    if (from == to) return iterator(this, from);
    // Both sides of the move go through the non-const accessor, so the source chunks are unshared
    // too and no other list loses its rows. Erasing [1, 3) of 5 rows moves rows 3 and 4 to 1 and 2
    // and leaves write at 3, the new size.
    std::size_t write = from;
    for (std::size_t read = to; read < size_; ++read, ++write) {
        (*this)[write] = std::move((*this)[read]);
    }
    resize(write);
    return iterator(this, from);
}

}  // namespace kivdb
