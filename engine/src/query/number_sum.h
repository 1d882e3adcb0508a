// Sums of SQL numbers as SUM and AVG need them: integers stay exact 64-bit integers, sums that
// involve NUMERIC values stay exact hundredths, and anything involving a float is a double.
// Shared by the grouping aggregates and the sliding frames of window functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/value.h"

namespace kivdb {

enum class NumberMode : std::uint8_t { Int, Hundredths, Float };

class NumberSum {
  public:
    // Adds a non-NULL value; fails on a non-numeric type or on overflow.
    Status add(const Value& v) { return apply(v, 1); }
    // Takes back a value added before (a frame sliding past it).
    Status remove(const Value& v) { return apply(v, -1); }
    std::size_t count() const { return count_; }
    // NULL when no value is in the sum.
    Value sum() const;
    Value average() const;

  private:
    Status apply(const Value& v, int sign);
    void promote(NumberMode m);

    NumberMode mode_ = NumberMode::Int;
    std::int64_t exact_ = 0;
    double real_ = 0.0;
    std::size_t count_ = 0;
};

}  // namespace kivdb
