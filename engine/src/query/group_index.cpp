// The group index: open addressing over typed key hashes.
#include "query/group_index.h"

#include <algorithm>

#include "query/value_key.h"

namespace kivdb {

namespace {

// Gives each distinct grouping key a number, counting from 0 in order of first appearance. RowKey
// turns a row into key cells, evaluating the keys that are not plain columns. GroupIndex hashes
// those cells and probes slots that hold only group numbers, which in turn index the stored hashes
// and key values. When every key is a plain column, SideGroupMemo can keep the group of a row side
// under that side's identity.
constexpr std::size_t kEmpty = SIZE_MAX;

}  // namespace

GroupIndex::GroupIndex(std::size_t width) : width_(width) { slots_.assign(16, kEmpty); }

std::pair<std::size_t, bool> GroupIndex::find_or_add(std::span<const CellView> key) {
    std::uint64_t h = key.size();
    for (const CellView& cell : key) h = combine_key_hash(h, cell_key_hash(cell, KeyStyle::Group));
    // The slot count starts at 16 and doubles, so the mask works as a remainder: hash 35 starts at
    // 35 & 15 = 3.
    std::size_t s = h & (slots_.size() - 1);
    for (; slots_[s] != kEmpty; s = (s + 1) & (slots_.size() - 1)) {
        const std::size_t g = slots_[s];
        if (hashes_[g] == h && equals_key(g, key)) return {g, false};
    }
    const std::size_t g = hashes_.size();
    hashes_.push_back(h);
    for (const CellView& cell : key) keys_.push_back(cell.to_value());
    slots_[s] = g;
    // At least half the slots stay empty, which is what ends the probe loops. The ninth group
    // makes 18 > 16 and doubles the table to 32.
    if (hashes_.size() * 2 > slots_.size()) grow();
    return {g, true};
}

bool GroupIndex::equals_key(std::size_t g, std::span<const CellView> key) const {
    const std::span<const Value> held = group_key(g);
    for (std::size_t k = 0; k < width_; ++k) {
        if (!cell_keys_equal(CellView::of(held[k]), key[k], KeyStyle::Group)) return false;
    }
    return true;
}

void GroupIndex::grow() {
    slots_.assign(slots_.size() * 2, kEmpty);
    // The groups are already distinct, so the stored hashes are enough and no key is compared.
    // Group numbers do not change.
    for (std::size_t g = 0; g < hashes_.size(); ++g) {
        std::size_t s = hashes_[g] & (slots_.size() - 1);
        while (slots_[s] != kEmpty) s = (s + 1) & (slots_.size() - 1);
        slots_[s] = g;
    }
}

std::optional<SideGroupMemo> SideGroupMemo::of(const std::vector<RowExpression>& keys) {
    std::size_t first = SIZE_MAX;
    std::size_t last = 0;
    for (const RowExpression& key : keys) {
        const std::optional<std::size_t> column = key.column();
        if (!column) return std::nullopt;
        first = std::min(first, *column);
        last = std::max(last, *column);
    }
    if (keys.empty()) return std::nullopt;
    return SideGroupMemo(first, last);
}

void SideGroupMemo::remember(const RowRef& side, std::size_t group) {
    // Once the cap is reached new sides are dropped, while those already held stay.
    if (used_ >= kMaxRows) return;
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = side.identity_hash() & mask;
    while (slots_[s].group != kNone) s = (s + 1) & mask;
    slots_[s] = Entry{side, group};
    ++used_;
}

void SideGroupMemo::grow() {
    std::vector<Entry> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Entry& entry : old) {
        if (entry.group == kNone) continue;
        std::size_t s = entry.side.identity_hash() & mask;
        while (slots_[s].group != kNone) s = (s + 1) & mask;
        slots_[s] = entry;
    }
}

RowKey::RowKey(std::vector<RowExpression>& keys)
    : keys_(keys), views_(keys.size()), values_(keys.size()) {
    for (const RowExpression& key : keys) array_elements_.push_back(key.array_element());
}

Result<std::span<const CellView>> RowKey::of(Engine& engine, RowRef row) {
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const auto column = keys_[k].column();
        if (column && !array_elements_[k]) {
            views_[k] = row.view(*column);
            continue;
        }
        auto v = column ? Result<Value>(row.value(*column)) : keys_[k].eval_value(engine, row);
        if (!v) return Error{v.error()};
        values_[k] = array_group_key(std::move(*v), array_elements_[k]);
        views_[k] = CellView::of(values_[k]);
    }
    // The span covers views_, which the next call overwrites, so a key must be used or copied
    // before then.
    return std::span<const CellView>(views_);
}

}  // namespace kivdb
