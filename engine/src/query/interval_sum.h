// SUM and AVG of INTERVAL values, as PostgreSQL gives them: months, days and microseconds
// each summed on their own; the average divides each field, carrying fractions down.
#pragma once

#include <cstddef>

#include "core/interval.h"
#include "core/result.h"
#include "core/value.h"

namespace kivdb {

// Whether a non-NULL aggregate input is an interval: a stored one or a computed value text.
bool is_interval_input(const Value& v);

class IntervalSum {
  public:
    // Adds an interval input; fails with "interval out of range" when a field overflows.
    Status add(const Value& v);
    // NULL when nothing was added.
    Value sum() const;
    Result<Value> average() const;

  private:
    IntervalParts total_;
    std::size_t count_ = 0;
};

}  // namespace kivdb
