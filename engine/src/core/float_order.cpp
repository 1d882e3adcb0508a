// The SQL order of binary floats: NaN is one value, above every number.
#include "core/float_order.h"

#include <cmath>

namespace kivdb {

int compare_floats(double a, double b) {
    const bool a_nan = std::isnan(a);
    const bool b_nan = std::isnan(b);
    if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace kivdb
