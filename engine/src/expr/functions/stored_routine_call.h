// The function row behind calls of stored functions in expressions (see the .cpp).
#pragma once

#include "expr/functions/function_table.h"

namespace kivdb {

// A Call node with this row keeps the whole call text in `text`, the argument texts in `texts`
// and their compiled forms in `kids`; it calls the stored function of that name when run.
const FunctionDef& stored_routine_call_def();

}  // namespace kivdb
