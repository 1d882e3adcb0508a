// Hash join with a Bloom filter before each probe; nested loop when there are no equalities.
#include "query/hash_join.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "query/bloom_filter.h"
#include "query/value_key.h"

namespace kivdb {

namespace {

// A cap on joined rows, so no statement can exhaust memory through a runaway cross join.
constexpr std::size_t kMaxJoinedRows = 20'000'000;

// A row's join key cells, read once (in place, in their typed form: a stored row is not
// decoded) for its hash and for every comparison with a candidate of the other side.
class RowJoinKey {
  public:
    explicit RowJoinKey(const std::vector<JoinKeyPair>& keys) : keys_(keys), cells_(keys.size()) {}

    // Reads the keys of `row`, a row of the join's left side when `left`; false when one is
    // NULL (the row joins nothing).
    bool read(RowRef row, bool left) {
        hash_ = 0;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            // Read into its place: a cell copied from the returned one would be read back
            // from the stack before its stores land, a stall on every probing row.
            ::new (&cells_[k]) CellView(row.view(left ? keys_[k].left : keys_[k].right));
            if (cells_[k].is_null) return false;
            hash_ = combine_key_hash(hash_, cell_key_hash(cells_[k], KeyStyle::Join));
        }
        return true;
    }
    std::uint64_t hash() const { return hash_; }
    // Whether the row read last meets `other`, a row of the other side, on every key.
    bool matches(RowRef other, bool other_left) const {
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const CellView v = other.view(other_left ? keys_[k].left : keys_[k].right);
            if (!cell_keys_equal(cells_[k], v, KeyStyle::Join)) return false;
        }
        return true;
    }

  private:
    const std::vector<JoinKeyPair>& keys_;
    std::vector<CellView> cells_;
    std::uint64_t hash_ = 0;
};

// The build side's rows chained by key hash in flat arrays (no allocation per row); each chain
// lists its rows in their order, so matches come out in the order of the build side. A Bloom
// filter guards the chains of a build side too large for the cache; a small one is probed
// directly, as cheaply as the filter could be.
class JoinHashTable {
  public:
    static constexpr std::size_t kEnd = SIZE_MAX;
    static constexpr std::size_t kBloomFrom = 65'536;

    // `left`: whether `rows` are the join's left rows (their key columns are the pairs' left).
    JoinHashTable(const std::vector<RowRef>& rows, const std::vector<JoinKeyPair>& keys, bool left)
        : bloom_(rows.size() >= kBloomFrom ? rows.size() : 0),
          use_bloom_(rows.size() >= kBloomFrom),
          hashes_(rows.size(), 0),
          next_(rows.size(), kEnd) {
        std::size_t buckets = 16;
        while (buckets < rows.size() * 2) buckets <<= 1;
        heads_.assign(buckets, kEnd);
        mask_ = buckets - 1;
        RowJoinKey key(keys);
        for (std::size_t r = rows.size(); r-- > 0;) {
            if (!key.read(rows[r], left)) continue;
            const std::uint64_t h = key.hash();
            hashes_[r] = h;
            if (use_bloom_) bloom_.add(h);
            std::size_t& head = heads_[h & mask_];
            next_[r] = head;
            head = r;
        }
    }

    // The first built row that may match a key of this hash; kEnd when none can.
    std::size_t first(std::uint64_t h) const {
        return !use_bloom_ || bloom_.may_contain(h) ? heads_[h & mask_] : kEnd;
    }
    std::size_t next(std::size_t r) const { return next_[r]; }
    std::uint64_t hash_of(std::size_t r) const { return hashes_[r]; }

  private:
    BloomFilter bloom_;
    bool use_bloom_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::size_t> next_;
    std::vector<std::size_t> heads_;
    std::size_t mask_ = 0;
};

constexpr std::size_t kJoinedRowBytes = sizeof(JoinedRow) + sizeof(RowRef);

// A cross product is refused before it is built when its rows could not fit the budget.
Status expect_cross_product(const JoinInput& input) {
    if (!input.every_pair_joins || input.enough != nullptr) return ok_status();
    if (input.kind != JoinKind::Inner && input.kind != JoinKind::Cross) return ok_status();
    const std::size_t row_bytes = kJoinedRowBytes;
    const long double bytes = static_cast<long double>(input.left->size()) *
                              static_cast<long double>(input.right->size()) *
                              static_cast<long double>(row_bytes);
    constexpr long double kMax = static_cast<long double>(SIZE_MAX);
    return input.charge->expect(bytes >= kMax ? SIZE_MAX : static_cast<std::size_t>(bytes));
}

// A joined row: the left row, then the right one; an absent side reads as NULLs.
JoinedRow combine(RowRef left, std::size_t left_width, RowRef right, std::size_t right_width) {
    return JoinedRow{left, right, static_cast<std::uint32_t>(left_width),
                     static_cast<std::uint32_t>(right_width)};
}

struct Emitter {
    const JoinInput& input;
    const ResidualCheck& residual;
    const JoinSink& sink;
    std::vector<bool> right_matched;
    std::size_t emitted = 0;

    bool stopped() const { return input.enough != nullptr && *input.enough; }

    // Tries one pair; true when it joined.
    Result<bool> pair(RowRef l, std::size_t r) {
        if (auto within = input.charge->tick(); !within) return Error{within.error()};
        const JoinedRow row = combine(l, input.left_width, (*input.right)[r], input.right_width);
        if (residual) {
            auto ok = residual(RowRef(row));
            if (!ok) return Error{ok.error()};
            if (!*ok) return false;
        }
        if (auto kept = keep(row); !kept) return Error{kept.error()};
        right_matched[r] = true;
        return true;
    }

    Status keep(const JoinedRow& row) {
        if (emitted >= kMaxJoinedRows) return Error{"join result exceeds the row limit"};
        ++emitted;
        return sink(row);
    }

    Status unmatched_left(RowRef l) {
        return keep(combine(l, input.left_width, RowRef(), input.right_width));
    }

    Status unmatched_right() {
        if (input.kind != JoinKind::Right && input.kind != JoinKind::Full) return ok_status();
        for (std::size_t r = 0; r < right_matched.size(); ++r) {
            if (right_matched[r]) continue;
            auto kept =
                keep(combine(RowRef(), input.left_width, (*input.right)[r], input.right_width));
            if (!kept) return kept;
            if (stopped()) break;
        }
        return ok_status();
    }
};

bool keeps_unmatched_left(JoinKind kind) {
    return kind == JoinKind::Left || kind == JoinKind::Full;
}

// One left row: its matches among the right rows (through `table` when the join has keys, else
// every right row), or once padded when a LEFT or FULL join finds none.
Status join_left_row(Emitter& e, const JoinHashTable* table, RowJoinKey& key, RowRef l) {
    const auto& right = *e.input.right;
    bool matched = false;
    const auto try_pair = [&](std::size_t r) -> Status {
        auto joined = e.pair(l, r);
        if (!joined) return Error{joined.error()};
        matched = matched || *joined;
        return ok_status();
    };
    if (table == nullptr) {
        for (std::size_t r = 0; r < right.size() && !e.stopped(); ++r) {
            if (auto s = try_pair(r); !s) return s;
        }
    } else if (key.read(l, true)) {
        const std::uint64_t h = key.hash();
        for (std::size_t r = table->first(h); r != JoinHashTable::kEnd && !e.stopped();
             r = table->next(r)) {
            if (table->hash_of(r) != h || !key.matches(right[r], false)) continue;
            if (auto s = try_pair(r); !s) return s;
        }
    }
    if (e.stopped() || matched || !keeps_unmatched_left(e.input.kind)) return ok_status();
    return e.unmatched_left(l);
}

// Each left row in turn against the right rows, hashed on the keys when there are any.
Status left_driven_path(Emitter& e) {
    std::optional<JoinHashTable> table;
    if (!e.input.keys.empty()) table.emplace(*e.input.right, e.input.keys, false);
    RowJoinKey key(e.input.keys);
    for (const RowRef l : *e.input.left) {
        if (auto s = join_left_row(e, table ? &*table : nullptr, key, l); !s) return s;
        if (e.stopped()) return ok_status();
    }
    return ok_status();
}

// A left side smaller than the right is built on and the right probes it; the matching pairs
// are then taken in left order, so the rows (and the unmatched left rows of a LEFT or FULL
// join, in their places) come out as the usual direction gives them.
bool builds_on_left(const JoinInput& input) { return input.left->size() < input.right->size(); }

Status probe_from_right(Emitter& e) {
    const auto& left = *e.input.left;
    const auto& right = *e.input.right;
    const auto& keys = e.input.keys;
    const JoinHashTable table(left, keys, true);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    RowJoinKey key(keys);
    for (std::size_t r = 0; r < right.size(); ++r) {
        if (auto within = e.input.charge->tick(); !within) return within;
        if (!key.read(right[r], false)) continue;
        const std::uint64_t h = key.hash();
        // One key may match a great many rows: each match is a unit a stop must be heard in.
        for (std::size_t l = table.first(h); l != JoinHashTable::kEnd; l = table.next(l)) {
            if (table.hash_of(l) != h || !key.matches(left[l], true)) continue;
            if (auto within = e.input.charge->tick(); !within) return within;
            if (auto held = e.input.charge->add(sizeof(pairs.front())); !held) return held;
            pairs.emplace_back(l, r);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    const bool pads = keeps_unmatched_left(e.input.kind);
    auto next_pair = pairs.begin();
    for (std::size_t l = 0; l < left.size(); ++l) {
        if (!pads && next_pair == pairs.end()) break;
        bool matched = false;
        for (; next_pair != pairs.end() && next_pair->first == l; ++next_pair) {
            auto joined = e.pair(left[l], next_pair->second);
            if (!joined) return Error{joined.error()};
            if (e.stopped()) return ok_status();
            matched = matched || *joined;
        }
        if (!matched && pads) {
            if (auto kept = e.unmatched_left(left[l]); !kept) return kept;
            if (e.stopped()) return ok_status();
        }
    }
    return ok_status();
}

// A RIGHT join for a consumer that stops early: each right row in turn with its matches (the
// left rows hashed on the keys, else every left row), or padded once when it has none, so the
// first rows come without every pair being tried first.
Status right_driven_path(Emitter& e) {
    const auto& left = *e.input.left;
    const auto& right = *e.input.right;
    const auto& keys = e.input.keys;
    std::optional<JoinHashTable> table;
    if (!keys.empty()) table.emplace(left, keys, true);
    RowJoinKey key(keys);
    for (std::size_t r = 0; r < right.size(); ++r) {
        if (auto within = e.input.charge->tick(); !within) return within;
        bool matched = false;
        const auto try_pair = [&](std::size_t l) -> Status {
            auto joined = e.pair(left[l], r);
            if (!joined) return Error{joined.error()};
            matched = matched || *joined;
            return ok_status();
        };
        if (!table) {
            for (std::size_t l = 0; l < left.size() && !e.stopped(); ++l) {
                if (auto s = try_pair(l); !s) return s;
            }
        } else if (key.read(right[r], false)) {
            const std::uint64_t h = key.hash();
            for (std::size_t l = table->first(h); l != JoinHashTable::kEnd && !e.stopped();
                 l = table->next(l)) {
                if (table->hash_of(l) != h || !key.matches(left[l], true)) continue;
                if (auto s = try_pair(l); !s) return s;
            }
        }
        if (e.stopped()) return ok_status();
        if (!matched) {
            auto kept =
                e.keep(combine(RowRef(), e.input.left_width, right[r], e.input.right_width));
            if (!kept) return kept;
            if (e.stopped()) return ok_status();
        }
    }
    return ok_status();
}

}  // namespace

Status join_rows(const JoinInput& input, const ResidualCheck& residual, const JoinSink& sink) {
    if (auto fits = expect_cross_product(input); !fits) return fits;
    Emitter e{input, residual, sink, std::vector<bool>(input.right->size(), false)};
    if (input.kind == JoinKind::Right && input.enough != nullptr) return right_driven_path(e);
    auto status =
        !input.keys.empty() && builds_on_left(input) ? probe_from_right(e) : left_driven_path(e);
    if (!status || e.stopped()) return status;
    return e.unmatched_right();
}

Status join_fed_rows(const JoinInput& input, const LeftFeed& feed, const ResidualCheck& residual,
                     const JoinSink& sink) {
    Emitter e{input, residual, sink, std::vector<bool>(input.right->size(), false)};
    std::optional<JoinHashTable> table;
    if (!input.keys.empty()) table.emplace(*input.right, input.keys, false);
    RowJoinKey key(input.keys);
    return feed([&](RowRef l) { return join_left_row(e, table ? &*table : nullptr, key, l); });
}

Status join_rows(const JoinInput& input, const ResidualCheck& residual,
                 std::vector<JoinedRow>& out) {
    // Each probing row mostly joins once (a key of the smaller side): room for that many is
    // reserved, and only what is written is ever touched.
    if (!input.keys.empty()) {
        out.reserve(out.size() +
                    std::min(std::max(input.left->size(), input.right->size()), kMaxJoinedRows));
    }
    const JoinSink keep = [&](const JoinedRow& row) -> Status {
        if (auto charged = input.charge->add(kJoinedRowBytes); !charged) return charged;
        out.push_back(row);
        return ok_status();
    };
    return join_rows(input, residual, keep);
}

}  // namespace kivdb
