// Hash join with a Bloom filter before each probe; nested loop when there are no equalities.
#include "query/hash_join.h"

#include <cmath>
#include <unordered_map>

#include "core/number_text.h"
#include "query/bloom_filter.h"
#include "query/row_expression.h"

namespace kivdb {

namespace {

// A cap on joined rows, so no statement can exhaust memory through a runaway cross join.
constexpr std::size_t kMaxJoinedRows = 20'000'000;

std::optional<std::string> composite_key(const RowValues& row, const std::vector<JoinKeyPair>& keys,
                                         bool left) {
    std::string key;
    for (const auto& pair : keys) {
        auto part = join_key_text(cell_at(row, left ? pair.left : pair.right));
        if (!part) return std::nullopt;
        key += *part;
        key += '\0';
    }
    return key;
}

RowValues combine(const RowValues* left, std::size_t left_width, const RowValues* right,
                  std::size_t right_width) {
    RowValues row;
    row.reserve(left_width + right_width);
    for (std::size_t k = 0; k < left_width; ++k) row.push_back(left ? cell_at(*left, k) : Value::null());
    for (std::size_t k = 0; k < right_width; ++k) {
        row.push_back(right ? cell_at(*right, k) : Value::null());
    }
    return row;
}

struct Emitter {
    const JoinInput& input;
    const ResidualCheck& residual;
    std::vector<RowValues>& out;
    std::vector<bool> right_matched;

    // Tries one pair; true when it joined.
    Result<bool> pair(const RowValues* l, std::size_t r) {
        RowValues row = combine(l, input.left_width, (*input.right)[r], input.right_width);
        auto ok = residual(row);
        if (!ok) return Error{ok.error()};
        if (!*ok) return false;
        if (out.size() >= kMaxJoinedRows) return Error{"join result exceeds the row limit"};
        out.push_back(std::move(row));
        right_matched[r] = true;
        return true;
    }

    void unmatched_left(const RowValues* l) {
        out.push_back(combine(l, input.left_width, nullptr, input.right_width));
    }

    void unmatched_right() {
        if (input.kind != JoinKind::Right && input.kind != JoinKind::Full) return;
        for (std::size_t r = 0; r < right_matched.size(); ++r) {
            if (!right_matched[r]) {
                out.push_back(combine(nullptr, input.left_width, (*input.right)[r], input.right_width));
            }
        }
    }
};

bool keeps_unmatched_left(JoinKind kind) { return kind == JoinKind::Left || kind == JoinKind::Full; }

Status hash_path(Emitter& e) {
    const auto& right = *e.input.right;
    std::unordered_map<std::string, std::vector<std::size_t>> table;
    table.reserve(right.size());
    BloomFilter bloom(right.size());
    for (std::size_t r = 0; r < right.size(); ++r) {
        auto key = composite_key(*right[r], e.input.keys, false);
        if (!key) continue;
        bloom.add(*key);
        table[*key].push_back(r);
    }
    for (const RowValues* l : *e.input.left) {
        bool matched = false;
        auto key = composite_key(*l, e.input.keys, true);
        if (key && bloom.may_contain(*key)) {
            if (const auto it = table.find(*key); it != table.end()) {
                for (const std::size_t r : it->second) {
                    auto joined = e.pair(l, r);
                    if (!joined) return Error{joined.error()};
                    matched = matched || *joined;
                }
            }
        }
        if (!matched && keeps_unmatched_left(e.input.kind)) e.unmatched_left(l);
    }
    return ok_status();
}

Status loop_path(Emitter& e) {
    for (const RowValues* l : *e.input.left) {
        bool matched = false;
        for (std::size_t r = 0; r < e.input.right->size(); ++r) {
            auto joined = e.pair(l, r);
            if (!joined) return Error{joined.error()};
            matched = matched || *joined;
        }
        if (!matched && keeps_unmatched_left(e.input.kind)) e.unmatched_left(l);
    }
    return ok_status();
}

}  // namespace

std::optional<std::string> join_key_text(const Value& value) {
    if (value.is_null) return std::nullopt;
    switch (value.value_type) {
        case ValueType::Integer: case ValueType::BigInt: case ValueType::SmallInt:
        case ValueType::Serial:
            return std::to_string(value.int_val);
        case ValueType::Numeric:
            if (value.int_val % 100 == 0) return std::to_string(value.int_val / 100);
            return format_numeric(value.int_val);
        case ValueType::Real: case ValueType::DoublePrecision: {
            const double f = value.float_val;
            if (std::isfinite(f) && std::floor(f) == f && std::fabs(f) < 9e15) {
                return std::to_string(static_cast<std::int64_t>(f));
            }
            if (std::isfinite(f) && std::floor(f * 100) == f * 100) {
                return format_numeric(static_cast<std::int64_t>(f * 100));
            }
            return float_to_text(f);
        }
        default:
            return value_to_text(value);
    }
}

Status join_rows(const JoinInput& input, const ResidualCheck& residual, std::vector<RowValues>& out) {
    Emitter e{input, residual, out, std::vector<bool>(input.right->size(), false)};
    auto status = input.keys.empty() ? loop_path(e) : hash_path(e);
    if (!status) return status;
    e.unmatched_right();
    return ok_status();
}

}  // namespace kivdb
