// The rows of a VALUES query as written, shared by its executor and its description.
#pragma once

#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

struct ValuesStatement {
    std::vector<std::vector<std::string_view>> rows;  // each row's items, untrimmed
    std::string_view clause;                          // what follows the last row
};

// "VALUES (…), (…) [ORDER BY …]"; fails with "VALUES: no rows provided" or "VALUES: unmatched
// parenthesis".
Result<ValuesStatement> parse_values(std::string_view text);

}  // namespace kivdb
