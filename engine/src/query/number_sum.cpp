// Exact-where-possible sums of SQL numbers.
#include "query/number_sum.h"

#include <algorithm>
#include <string>

#include "core/numeric_nan.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// 10^n for n up to 38, or nothing past what 128 bits hold.
std::optional<WideInt> wide_power_of_ten(int n) {
    if (n > 38) return std::nullopt;
    WideInt p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// v × 10^n, or nothing when it leaves 128 bits.
std::optional<WideInt> scaled_up(WideInt v, int n) {
    const auto p = wide_power_of_ten(n);
    WideInt out = 0;
    if (!p || __builtin_mul_overflow(v, *p, &out)) return std::nullopt;
    return out;
}

}  // namespace

Status NumberSum::apply(const CellView& v, int sign) {
    NumberMode m = NumberMode::Int;
    switch (v.value_type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
        case ValueType::Boolean:
            break;
        case ValueType::Numeric:
            m = NumberMode::Exact;
            break;
        case ValueType::Real:
        case ValueType::DoublePrecision:
            m = NumberMode::Float;
            break;
        default:
            return Error{"function sum(" + to_lower_ascii(type_name(v.value_type)) +
                         ") does not exist"};
    }
    promote(m);
    single_only_ = single_only_ && v.value_type == ValueType::Real;
    if (sign > 0) {
        ++count_;
    } else {
        --count_;
    }
    // NaN makes the sum NaN while it is in it; it adds nothing to the numbers beside it.
    if (m == NumberMode::Exact && v.text == kNumericNanText) {
        nans_ += sign > 0 ? 1 : -1;
        return ok_status();
    }
    if (mode_ == NumberMode::Float) {
        const double d = m == NumberMode::Float   ? v.float_val
                         : m == NumberMode::Exact ? decimal_of(v.to_value()).to_double()
                                                  : static_cast<double>(v.int_val);
        real_ += sign > 0 ? d : -d;
        if (single_only_) single_ += static_cast<float>(sign > 0 ? d : -d);
        removed_ = removed_ || sign < 0;
        return ok_status();
    }
    if (mode_ == NumberMode::Exact) {
        add_exact(v, sign);
        return ok_status();
    }
    std::int64_t total = 0;
    const bool overflow = sign > 0 ? __builtin_add_overflow(whole_, v.int_val, &total)
                                   : __builtin_sub_overflow(whole_, v.int_val, &total);
    if (!overflow) {
        whole_ = total;
        return ok_status();
    }
    // PostgreSQL sums BIGINTs as NUMERIC: past 64 bits the sum goes on exactly.
    promote(NumberMode::Exact);
    add_exact(v, sign);
    return ok_status();
}

void NumberSum::add_exact(const CellView& v, int sign) {
    const int scale = v.value_type == ValueType::Numeric ? v.scale : 0;
    if (!long_sum_ && v.text.empty()) {
        // The common case: both at the larger scale, within 128 bits.
        const int target = std::max(scale_, scale);
        const auto sum = scaled_up(coefficient_, target - scale_);
        const auto x = scaled_up(WideInt{v.int_val}, target - scale);
        WideInt out = 0;
        if (sum && x &&
            !(sign > 0 ? __builtin_add_overflow(*sum, *x, &out)
                       : __builtin_sub_overflow(*sum, *x, &out))) {
            coefficient_ = out;
            scale_ = target;
            return;
        }
    }
    if (!long_sum_) long_sum_ = decimal_of_wide(coefficient_, scale_);
    const Decimal x = decimal_of(v.to_value());
    long_sum_ = sign > 0 ? kivdb::add(*long_sum_, x) : kivdb::subtract(*long_sum_, x);
}

void NumberSum::promote(NumberMode m) {
    if (m <= mode_) return;
    if (m == NumberMode::Float) {
        real_ = exact_sum().to_double();
    } else {
        coefficient_ = whole_;
        scale_ = 0;
    }
    mode_ = m;
}

Decimal NumberSum::exact_sum() const {
    if (mode_ == NumberMode::Int) return Decimal::of_integer(whole_);
    return long_sum_ ? *long_sum_ : decimal_of_wide(coefficient_, scale_);
}

Value NumberSum::sum() const {
    if (count_ == 0) return Value::null();
    if (nans_ > 0) return numeric_nan();
    switch (mode_) {
        case NumberMode::Int:
            return Value::bigint(whole_);
        case NumberMode::Exact:
            return numeric_value(exact_sum());
        case NumberMode::Float:
            if (single_only_) {
                const float total = removed_ ? static_cast<float>(real_) : single_;
                return Value::float_value(total, ValueType::Real);
            }
            return Value::float_value(real_);
    }
    return Value::null();
}

Value NumberSum::average() const {
    if (count_ == 0) return Value::null();
    if (nans_ > 0) return numeric_nan();
    if (mode_ == NumberMode::Float) return Value::float_value(real_ / static_cast<double>(count_));
    const auto n = static_cast<std::int64_t>(count_);
    if (mode_ == NumberMode::Int) {
        if (auto quotient = divide_integers(whole_, n)) return std::move(*quotient);
    }
    return numeric_value(*divide(exact_sum(), Decimal::of_integer(n)));
}

}  // namespace kivdb
