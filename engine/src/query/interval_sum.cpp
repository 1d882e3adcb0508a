// Interval sums and averages.
#include "query/interval_sum.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "expr/datetime_arith.h"
#include "expr/datetime_core.h"
#include "expr/value_text.h"

namespace kivdb {

namespace {

// Totals intervals field by field and gives back their sum or average. Each input is split into
// months, days and microseconds, from a stored value's two numbers or from text; add() merges
// these into the running total, and the results are packed into a stored value again. A caller
// should ask is_interval_input first, as add() does not test the type.
IntervalParts interval_input(const Value& v) {
    if (v.value_type == ValueType::Interval) return interval_of_stored(v.int_val, v.float_val);
    return is_interval_text(v.text) ? interval_of_text(v.text) : parse_interval(v.text);
}

// Fills the same two fields, int_val and float_val, that interval_input reads back.
Value stored_interval(const IntervalParts& parts) {
    Value out = Value::typed_int(interval_span_micros(parts), ValueType::Interval);
    out.float_val = interval_day_fields(parts);
    return out;
}

// An interval as a computed value shows it: "1 year 2 mons -3 days 04:05:06.5".
bool reads_as_interval_words(std::string_view text) {
    static constexpr std::string_view kUnits[] = {"year", "years", "mon", "mons", "day", "days"};
    // Requires a number somewhere, so "days" alone or an empty text is refused.
    bool counted = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        const bool unit = std::find(std::begin(kUnits), std::end(kUnits), word) != std::end(kUnits);
        const bool number = !word.empty() &&
                            word.find_first_not_of("0123456789:.+-") == std::string_view::npos;
        if (!unit && !number) return false;
        counted = counted || number;
        at = end + 1;
    }
    return counted;
}

}  // namespace

bool is_interval_input(const Value& v) {
    if (v.value_type == ValueType::Interval) return true;
    return v.value_type == ValueType::Text &&
           (is_interval_text(v.text) || reads_as_interval_words(v.text));
}

Status IntervalSum::add(const Value& v) {
    const IntervalParts in = interval_input(v);
    // Summed aside, so a failure leaves the total and count as they were. Fields do not carry: 20
    // days and 15 days make 35 days.
    IntervalParts next;
    if (__builtin_add_overflow(total_.months, in.months, &next.months) ||
        __builtin_add_overflow(total_.days, in.days, &next.days) ||
        __builtin_add_overflow(total_.micros, in.micros, &next.micros) ||
        interval_range_error(next)) {
        return Error{"interval out of range"};
    }
    total_ = next;
    ++count_;
    return ok_status();
}

// The count tells no input from a zero total: 1 day and -1 day give a zero interval, not NULL.
Value IntervalSum::sum() const { return count_ == 0 ? Value::null() : stored_interval(total_); }

Result<Value> IntervalSum::average() const {
    if (count_ == 0) return Value::null();
    // The quotient comes as text that may hold an error, so it is checked before being parsed.
    const std::string quotient = expr::divided_interval(total_, static_cast<double>(count_));
    if (is_error_text(quotient)) return Error{error_message_of(quotient)};
    return stored_interval(interval_of_text(quotient));
}

}  // namespace kivdb
