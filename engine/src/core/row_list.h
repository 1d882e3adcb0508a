// RowList: the rows of one table, kept in fixed chunks that copies of the list share until one
// of them writes.
//
// Copying a list copies one pointer per chunk, never a row: a read view of the committed state
// (dml/read_view.h) takes copies of every table's list and reads them while the writer goes
// on. Any access that may write (the non-const accessors and iterators) first makes the chunk
// it touches the list's own, copying the chunk's rows when another list still holds it, so a
// writer pays for the chunks it touched, never for the size of the table. A frozen list is one
// that is only read from many threads at once (a published view): its non-const accessors
// never copy and must not be used to write.
//
// Not thread-safe beyond that: one list is written by one thread at a time; chunk ownership is
// counted with atomics so that lists sharing chunks may live on different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/row_slot.h"

namespace kivdb {

class RowList {
    struct Chunk;

  public:
    static constexpr std::size_t kChunkShift = 6;
    static constexpr std::size_t kChunkRows = std::size_t{1} << kChunkShift;

    // A random-access iterator by position; the mutable one makes each chunk it reaches the
    // list's own.
    template <bool Const>
    class Iterator {
      public:
        using List = std::conditional_t<Const, const RowList, RowList>;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = RowSlot;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const RowSlot&, RowSlot&>;
        using pointer = std::conditional_t<Const, const RowSlot*, RowSlot*>;

        Iterator() = default;
        Iterator(List* list, std::size_t at) : list_(list), at_(at) {}
        operator Iterator<true>() const
            requires(!Const)
        {
            return Iterator<true>(list_, at_);
        }

        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++() { ++at_; return *this; }
        Iterator operator++(int) { Iterator was = *this; ++at_; return was; }
        Iterator& operator--() { --at_; return *this; }
        Iterator operator--(int) { Iterator was = *this; --at_; return was; }
        Iterator& operator+=(difference_type n) { at_ += static_cast<std::size_t>(n); return *this; }
        Iterator& operator-=(difference_type n) { at_ -= static_cast<std::size_t>(n); return *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }
        std::size_t position() const { return at_; }

      private:
        List* list_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using value_type = RowSlot;
    using size_type = std::size_t;

    RowList() = default;
    RowList(std::initializer_list<RowSlot> slots) {
        for (const RowSlot& slot : slots) push_back(slot);
    }
    // Takes the slots of a row vector built elsewhere (a checkpoint decoded in parallel).
    explicit RowList(std::vector<RowSlot>&& slots);
    RowList(const RowList& other);
    RowList(RowList&& other) noexcept;
    RowList& operator=(const RowList& other);
    RowList& operator=(RowList&& other) noexcept;
    ~RowList();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const RowSlot& operator[](std::size_t row) const {
        return chunks_[row >> kChunkShift]->slots[row & (kChunkRows - 1)];
    }
    RowSlot& operator[](std::size_t row) {
        return own(row >> kChunkShift).slots[row & (kChunkRows - 1)];
    }
    const RowSlot& front() const { return (*this)[0]; }
    RowSlot& front() { return (*this)[0]; }
    const RowSlot& back() const { return (*this)[size_ - 1]; }
    RowSlot& back() { return (*this)[size_ - 1]; }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void push_back(const RowSlot& slot) { tail().push_back(slot); ++size_; }
    void push_back(RowSlot&& slot) { tail().push_back(std::move(slot)); ++size_; }
    template <class... Args>
    RowSlot& emplace_back(Args&&... args) {
        RowSlot& made = tail().emplace_back(std::forward<Args>(args)...);
        ++size_;
        return made;
    }
    void pop_back() { resize(size_ - 1); }
    // Grows with empty slots (no columns, live) or cuts the list to `count` rows.
    void resize(std::size_t count);
    // Room for the chunk pointers of `count` rows; capacity() is the rows they can address.
    void reserve(std::size_t count) {
        chunks_.reserve((count + kChunkRows - 1) >> kChunkShift);
    }
    std::size_t capacity() const { return chunks_.capacity() * kChunkRows; }
    void clear();
    // Removes the rows in [first, last), moving the later ones down.
    iterator erase(const_iterator first, const_iterator last);

    // Marks the list as read by many threads at once: its non-const accessors stop copying.
    void freeze() { frozen_ = true; }

  private:
    struct Chunk {
        std::atomic<std::uint32_t> refs{1};
        std::vector<RowSlot> slots;
    };

    // The chunk at `index`, copied first when another list holds it too.
    Chunk& own(std::size_t index) {
        Chunk* chunk = chunks_[index];
        if (frozen_ || chunk->refs.load(std::memory_order_acquire) == 1) return *chunk;
        return unshare(index);
    }
    Chunk& unshare(std::size_t index);
    // The slots of the last chunk, owned, with room for one more row (a new chunk when full).
    std::vector<RowSlot>& tail();
    void release_all();
    static void release(Chunk* chunk);

    std::vector<Chunk*> chunks_;
    std::size_t size_ = 0;
    bool frozen_ = false;
};

}  // namespace kivdb
