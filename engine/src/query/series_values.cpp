// The values of a generate_series over numbers.
#include "query/series_values.h"

#include "state/engine.h"

namespace kivdb {

// Builds the series by repeated addition, collecting each value as text until stop is passed in
// the direction of the step's sign. A start already beyond stop gives an empty list, not an error.
Result<std::vector<std::string>> numeric_series_values(Engine& engine, const Decimal& start,
                                                       const Decimal& stop, const Decimal& step) {
    if (step.sign() == 0) return Error{"step size cannot equal zero"};
    std::vector<std::string> values;
    for (Decimal current = start;
         step.sign() > 0 ? compare(current, stop) <= 0 : compare(current, stop) >= 0;
         current = add(current, step)) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        // Checked before the push, so a series of exactly kMaxSeriesValues values does not trip
        // the cap.
        if (values.size() >= kMaxSeriesValues) {
            return Error{"generate_series: more than 10000000 values"};
        }
        values.push_back(current.to_text());
    }
    return values;
}

}  // namespace kivdb
