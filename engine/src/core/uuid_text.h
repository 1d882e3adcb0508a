// UUID input as PostgreSQL reads it, and the form it keeps.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

// The UUID `text` names, in the form PostgreSQL stores and writes it back: 32 lower-case hex
// digits grouped 8-4-4-4-12. The text holds 32 hex digits of either case, a hyphen allowed
// after any group of four of them, the whole in braces or not, and nothing else (no blanks).
// Fails with `invalid input syntax for type uuid: "<text>"`.
Result<std::string> read_uuid(std::string_view text);

}  // namespace kivdb
