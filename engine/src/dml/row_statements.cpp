// MERGE as the dispatch table reaches it: not built yet. INSERT, UPDATE and DELETE enter
// through dml/view_dml.cpp.
#include "core/statement.h"
#include "dml/dml_handlers.h"

namespace kivdb {

QueryResult exec_merge(Engine& /*engine*/, std::string_view text) { return unsupported_statement(text); }

}  // namespace kivdb
