// The running SUM or AVG of one aggregate call: intervals field by field, anything else as
// numbers. Which of the two a call sums is fixed by its first non-NULL input.
#pragma once

#include "core/result.h"
#include "core/row_slot.h"
#include "core/value.h"
#include "query/interval_sum.h"
#include "query/number_sum.h"

namespace kivdb {

class Summation {
public:
    // Adds a non-NULL input; `average` names the call in the error for a type AVG cannot take.
    Status add(const Value& v, bool average);
    // The same for a cell read in place.
    Status add(const CellView& v, bool average);
    Result<Value> sum() const;
    Result<Value> average() const;

private:
    Status add_number(const CellView& v, bool average);

    bool over_intervals_ = false;
    NumberSum numbers_;
    IntervalSum intervals_;
};

}  // namespace kivdb
