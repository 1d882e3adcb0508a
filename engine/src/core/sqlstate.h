// The SQLSTATE of each failure class, the code a client reads to tell a unique violation from a
// typo. A failure made without a code takes the code of its message family from one table; a
// message of no family keeps the empty code (the door's general 42000).
#pragma once

#include <string_view>

namespace kivdb {

// The code of the family `message` belongs to, or "" when it belongs to none.
std::string_view sqlstate_for_message(std::string_view message);

}  // namespace kivdb
