// The SQL order of binary floats.
#pragma once

namespace kivdb {

// Orders two floats as SQL does: NaN equals NaN and sorts above every number; -1, 0 or 1.
int compare_floats(double a, double b);

}  // namespace kivdb
