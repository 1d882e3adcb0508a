// One SQL text over its own libpq connection: the way a driver sees an answer, command tag
// included (psql prints no tag for a row set).
#pragma once

#include <string>
#include <string_view>

#include "slt_runner/script_runner.h"

namespace kivdb::test {

// Connects with `conninfo`, runs `sql` as one simple query and disconnects. The outcome holds
// the last result's rows (NULL as kNullCell), column count and tag, or the first error's primary
// message; a failed connection is an error outcome too.
SqlOutcome run_over_libpq(const std::string& conninfo, std::string_view sql);

}  // namespace kivdb::test
