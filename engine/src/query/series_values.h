// The values of a generate_series over numbers, shared by the series in FROM and the one a
// grouped select list spreads over each group's row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/result.h"

namespace kivdb {

class Engine;

// More values than a series may hold: its refusal, not a memory the statement cannot get.
inline constexpr std::uint64_t kMaxSeriesValues = 10'000'000;

// start, then each value the last plus the step (at the larger of their scales) while it has
// not passed stop; "step size cannot equal zero" for a zero step, and the statement's budget
// or the value cap stops a long one.
Result<std::vector<std::string>> numeric_series_values(Engine& engine, const Decimal& start,
                                                       const Decimal& stop, const Decimal& step);

}  // namespace kivdb
