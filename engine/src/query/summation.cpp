// SUM and AVG of one call's inputs.
#include "query/summation.h"

#include "core/text_util.h"
#include "expr/value_text.h"

namespace kivdb {

Status Summation::add(const Value& v, bool average) {
    if (numbers_.count() == 0 && (over_intervals_ || is_interval_input(v))) {
        over_intervals_ = true;
        if (!is_interval_input(v)) {
            return Error{"invalid input syntax for type interval: \"" + value_to_text(v) + "\""};
        }
        return intervals_.add(v);
    }
    return add_number(CellView::of(v), average);
}

Status Summation::add(const CellView& v, bool average) {
    // The first input settles whether the call sums intervals, which reads it as a Value.
    if (numbers_.count() == 0 || over_intervals_) return add(v.to_value(), average);
    return add_number(v, average);
}

Status Summation::add_number(const CellView& v, bool average) {
    if (Status added = numbers_.add(v); !added) {
        if (!average) return added;
        return Error{"function avg(" + to_lower_ascii(type_name(v.value_type)) + ") does not exist"};
    }
    return ok_status();
}

Result<Value> Summation::sum() const {
    return over_intervals_ ? intervals_.sum() : numbers_.sum();
}

Result<Value> Summation::average() const {
    return over_intervals_ ? intervals_.average() : numbers_.average();
}

}  // namespace kivdb
