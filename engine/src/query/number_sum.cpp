// Exact-where-possible sums of SQL numbers.
#include "query/number_sum.h"

#include <string>

#include "core/text_util.h"

namespace kivdb {

Status NumberSum::apply(const Value& v, int sign) {
    NumberMode m = NumberMode::Int;
    std::int64_t x = v.int_val;
    double f = v.float_val;
    switch (v.value_type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
        case ValueType::Boolean:
            break;
        case ValueType::Numeric:
            m = NumberMode::Hundredths;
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
    if (sign > 0) {
        ++count_;
    } else {
        --count_;
    }
    if (mode_ == NumberMode::Float) {
        const double d = m == NumberMode::Float        ? f
                         : m == NumberMode::Hundredths ? static_cast<double>(x) / 100.0
                                                       : static_cast<double>(x);
        real_ += sign > 0 ? d : -d;
        return ok_status();
    }
    if (mode_ == NumberMode::Hundredths && m == NumberMode::Int &&
        __builtin_mul_overflow(x, std::int64_t{100}, &x)) {
        return Error{"numeric field overflow"};
    }
    const bool overflow = sign > 0 ? __builtin_add_overflow(exact_, x, &exact_)
                                   : __builtin_sub_overflow(exact_, x, &exact_);
    if (overflow) {
        return Error{mode_ == NumberMode::Int ? "bigint out of range" : "numeric field overflow"};
    }
    return ok_status();
}

void NumberSum::promote(NumberMode m) {
    if (m <= mode_) return;
    if (m == NumberMode::Float) {
        real_ = mode_ == NumberMode::Hundredths ? static_cast<double>(exact_) / 100.0
                                                : static_cast<double>(exact_);
    } else if (mode_ == NumberMode::Int) {
        // Int to hundredths: overflow shows up as a float sum instead of a wrong number.
        std::int64_t scaled = 0;
        if (__builtin_mul_overflow(exact_, std::int64_t{100}, &scaled)) {
            real_ = static_cast<double>(exact_);
            mode_ = NumberMode::Float;
            return;
        }
        exact_ = scaled;
    }
    mode_ = m;
}

Value NumberSum::sum() const {
    if (count_ == 0) return Value::null();
    switch (mode_) {
        case NumberMode::Int:
            return Value::bigint(exact_);
        case NumberMode::Hundredths:
            return Value::numeric_hundredths(exact_);
        case NumberMode::Float:
            return Value::float_value(real_);
    }
    return Value::null();
}

Value NumberSum::average() const {
    if (count_ == 0) return Value::null();
    const auto n = static_cast<std::int64_t>(count_);
    switch (mode_) {
        case NumberMode::Int:
            return Value::float_value(static_cast<double>(exact_) / static_cast<double>(n));
        case NumberMode::Hundredths: {
            // Rounded half away from zero, as NUMERIC division rounds.
            const std::int64_t q = exact_ / n;
            const std::int64_t r = exact_ % n;
            const bool up = 2 * (r < 0 ? -r : r) >= n;
            return Value::numeric_hundredths(up ? q + (exact_ < 0 ? -1 : 1) : q);
        }
        case NumberMode::Float:
            return Value::float_value(real_ / static_cast<double>(n));
    }
    return Value::null();
}

}  // namespace kivdb
