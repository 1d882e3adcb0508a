// Variables and parameters declared of a text type (TEXT, VARCHAR(n), CHAR(n), NAME, ...): they
// hold texts whatever their values look like, so they compare with texts as texts and go into
// SQL quoted ('09' is no 9). The declared type is kept by the environment in the variable's own
// scope, so it ends with the block that declared it.
#pragma once

#include <string_view>

#include "plsql/pl_value.h"

namespace kivdb {

// Declares `name` (lower case) holding `value`, of the type `upper_type` as written (none when
// empty).
void declare_typed(PlEnvironment& variables, std::string_view name, std::string_view upper_type,
                   PlValue value);

// Whether the variable `name` (lower case) visible in `variables` was declared of a text type.
bool is_text_variable(const PlEnvironment& variables, std::string_view name);

}  // namespace kivdb
