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

std::size_t joined_row_bytes(std::size_t width) {
    return sizeof(RowValues) + sizeof(const RowValues*) + width * sizeof(Value);
}

// A cross product is refused before it is built when its rows could not fit the budget.
Status expect_cross_product(const JoinInput& input) {
    if (!input.every_pair_joins) return ok_status();
    if (input.kind != JoinKind::Inner && input.kind != JoinKind::Cross) return ok_status();
    const std::size_t row_bytes = joined_row_bytes(input.left_width + input.right_width);
    const long double bytes = static_cast<long double>(input.left->size()) *
                              static_cast<long double>(input.right->size()) *
                              static_cast<long double>(row_bytes);
    constexpr long double kMax = static_cast<long double>(SIZE_MAX);
    return input.charge->expect(bytes >= kMax ? SIZE_MAX : static_cast<std::size_t>(bytes));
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
        if (auto within = input.charge->tick(); !within) return Error{within.error()};
        RowValues row = combine(l, input.left_width, (*input.right)[r], input.right_width);
        auto ok = residual(row);
        if (!ok) return Error{ok.error()};
        if (!*ok) return false;
        if (auto kept = keep(std::move(row)); !kept) return Error{kept.error()};
        right_matched[r] = true;
        return true;
    }

    Status keep(RowValues row) {
        if (out.size() >= kMaxJoinedRows) return Error{"join result exceeds the row limit"};
        if (auto charged = input.charge->add(joined_row_bytes(row.capacity())); !charged) {
            return charged;
        }
        out.push_back(std::move(row));
        return ok_status();
    }

    Status unmatched_left(const RowValues* l) {
        return keep(combine(l, input.left_width, nullptr, input.right_width));
    }

    Status unmatched_right() {
        if (input.kind != JoinKind::Right && input.kind != JoinKind::Full) return ok_status();
        for (std::size_t r = 0; r < right_matched.size(); ++r) {
            if (right_matched[r]) continue;
            auto kept =
                keep(combine(nullptr, input.left_width, (*input.right)[r], input.right_width));
            if (!kept) return kept;
        }
        return ok_status();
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
        if (!matched && keeps_unmatched_left(e.input.kind)) {
            if (auto kept = e.unmatched_left(l); !kept) return kept;
        }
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
        if (!matched && keeps_unmatched_left(e.input.kind)) {
            if (auto kept = e.unmatched_left(l); !kept) return kept;
        }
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
    if (auto fits = expect_cross_product(input); !fits) return fits;
    Emitter e{input, residual, out, std::vector<bool>(input.right->size(), false)};
    auto status = input.keys.empty() ? loop_path(e) : hash_path(e);
    if (!status) return status;
    return e.unmatched_right();
}

}  // namespace kivdb
