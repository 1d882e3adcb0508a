// Whether the statement road's normalisation would leave a text exactly as it is: the one test
// shared by the road's shorter entry and by replay's own path for logged bulk loads, so the two
// cannot come to disagree about which texts skip normalisation.
#pragma once

#include <string_view>

namespace kivdb {

// False for anything normalisation rewrites, or may rewrite: control characters, comments,
// casts, dollar quotes, IN lists (a subquery is expanded), OPERATOR(schema.op), a trailing
// blank or semicolon, and the empty text. Looked for anywhere, literals included: a false alarm
// only costs the normalising road.
bool in_normal_form(std::string_view sql);

}  // namespace kivdb
