// Rows to groups by their key values, seen in place: the index of GROUP BY groups and of
// window partitions.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A row's key seen in place: a plain column's cell where it lies, an expression's value kept
// here while the key is looked up.
class RowKey {
  public:
    explicit RowKey(std::vector<RowExpression>& keys)
        : keys_(keys), views_(keys.size()), values_(keys.size()) {}

    // The key of `row`, valid until the next call and while the row is; fails when an
    // expression fails on the row.
    Result<std::span<const CellView>> of(Engine& engine, RowRef row);

  private:
    std::vector<RowExpression>& keys_;
    std::vector<CellView> views_;
    std::vector<Value> values_;
};

}  // namespace kivdb
