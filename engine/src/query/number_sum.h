// Sums of SQL numbers as SUM and AVG need them: integers stay exact 64-bit integers until a
// sum leaves 64 bits, sums that involve NUMERIC values (or such integers) stay exact decimals (128
// bits at the largest scale seen, a GMP decimal past that), and anything involving a float is a
// double. Shared by the grouping aggregates and the sliding frames of window functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/decimal.h"
#include "core/result.h"
#include "core/row_slot.h"
#include "core/value.h"

namespace kivdb {

enum class NumberMode : std::uint8_t { Int, Exact, Float };

class NumberSum {
  public:
    // Adds a non-NULL value; fails on a non-numeric type.
    Status add(const Value& v) { return apply(CellView::of(v), 1); }
    // The same for a cell read in place.
    Status add(const CellView& v) { return apply(v, 1); }
    // Takes back a value added before (a frame sliding past it).
    Status remove(const CellView& v) { return apply(v, -1); }
    std::size_t count() const { return count_; }
    // NULL when no value is in the sum.
    Value sum() const;
    // NUMERIC for integer and NUMERIC sums (PostgreSQL's quotient scale), a double for floats.
    Value average() const;

  private:
    // Read in place: a frame's values enter and leave without being copied out of their cells.
    Status apply(const CellView& v, int sign);
    void promote(NumberMode m);
    void add_exact(const CellView& v, int sign);
    // The exact sum as a decimal (Int and Exact modes).
    Decimal exact_sum() const;

    NumberMode mode_ = NumberMode::Int;
    std::int64_t whole_ = 0;   // Int mode
    WideInt coefficient_ = 0;  // Exact mode while it fits, at scale_
    int scale_ = 0;
    std::optional<Decimal> long_sum_;  // Exact mode once 128 bits are not enough
    double real_ = 0.0;
    // REAL inputs alone sum to a REAL, added in single precision as PostgreSQL adds them; once
    // a sliding frame takes one away, the double sum rounded (PostgreSQL adds the frame anew).
    float single_ = 0.0F;
    bool single_only_ = true;
    bool removed_ = false;
    std::size_t count_ = 0;
    std::size_t nans_ = 0;  // NUMERIC NaN inputs in the sum
};

}  // namespace kivdb
