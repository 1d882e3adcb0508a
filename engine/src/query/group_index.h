// Rows to groups by their key values, seen in place: the index of GROUP BY groups and of
// window partitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/row_slot.h"
#include "core/value.h"
#include "query/relation.h"
#include "query/row_expression.h"

namespace kivdb {

class Engine;

// The groups met so far by their key values: open addressing over the groups' hashes, the key
// values of each group kept once. Keys group when their display texts are equal, NULLs with
// NULLs (value_key.h), and are looked up in place, so finding a row's group copies nothing.
class GroupIndex {
  public:
    explicit GroupIndex(std::size_t width);

    // The group of `key` (width cells) and whether it was added just now; groups are numbered
    // from 0 in order of first appearance.
    std::pair<std::size_t, bool> find_or_add(std::span<const CellView> key);
    // The key values of group `g`.
    std::span<const Value> group_key(std::size_t g) const {
        return std::span<const Value>(keys_).subspan(g * width_, width_);
    }

  private:
    bool equals_key(std::size_t g, std::span<const CellView> key) const;
    void grow();

    std::size_t width_;
    std::vector<Value> keys_;  // width_ values per group
    std::vector<std::uint64_t> hashes_;
    std::vector<std::size_t> slots_;
};

// The groups of joined rows remembered by the row of the side that holds every GROUP BY key
// (each key a plain column of that side): such a row's group is the same in every joined row
// it is part of, so its key is hashed and compared once rather than once per joined row. At
// most kMaxRows side rows are remembered; the rows of any others are grouped by their keys.
class SideGroupMemo {
  public:
    static constexpr std::size_t kMaxRows = 65'536;
    static constexpr std::size_t kNone = SIZE_MAX;

    // Nothing when a key is not a plain column (or there is none).
    static std::optional<SideGroupMemo> of(const std::vector<RowExpression>& keys);

    // The side of `row` that holds the keys; null when the row is not joined or the keys
    // span both its sides.
    const RowRef* side_of(const RowRef& row) const { return row.side_holding(first_, last_); }

    // The group remembered for the side row `side`; kNone when none is.
    std::size_t find(const RowRef& side) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = side.identity_hash() & mask; slots_[s].group != kNone;
             s = (s + 1) & mask) {
            if (slots_[s].side.same_row(side)) return slots_[s].group;
        }
        return kNone;
    }
    // Remembers the group of `side` (not yet remembered) while room is left.
    void remember(const RowRef& side, std::size_t group);

  private:
    struct Entry {
        RowRef side;
        std::size_t group = kNone;  // kNone: a free slot
    };

    SideGroupMemo(std::size_t first, std::size_t last) : first_(first), last_(last), slots_(64) {}
    void grow();

    std::size_t first_;  // the least and the greatest key column
    std::size_t last_;
    std::vector<Entry> slots_;  // open addressing by the side row's identity
    std::size_t used_ = 0;
};

// A row's key seen in place: a plain column's cell where it lies, an expression's value kept
// here while the key is looked up.
class RowKey {
  public:
    explicit RowKey(std::vector<RowExpression>& keys);

    // The key of `row`, valid until the next call and while the row is; fails when an
    // expression fails on the row.
    Result<std::span<const CellView>> of(Engine& engine, RowRef row);

  private:
    std::vector<RowExpression>& keys_;
    // Each key's array element type, whose equal arrays group as one ({1.0} with {1}).
    std::vector<std::optional<ValueType>> array_elements_;
    std::vector<CellView> views_;
    std::vector<Value> values_;
};

}  // namespace kivdb
