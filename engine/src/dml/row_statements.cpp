// INSERT, UPDATE and DELETE as the dispatch table reaches them; MERGE is not built yet.
#include "dml/delete.h"
#include "dml/dml_handlers.h"
#include "dml/insert.h"
#include "dml/update.h"
#include "lib/statement.h"

namespace kivdb {

QueryResult insert_via_view(Engine& engine, std::string_view text) { return exec_insert(engine, text); }

QueryResult update_via_view(Engine& engine, std::string_view text) { return exec_update(engine, text); }

QueryResult delete_via_view(Engine& engine, std::string_view text) { return exec_delete(engine, text); }

QueryResult exec_merge(Engine& /*engine*/, std::string_view text) { return unsupported_statement(text); }

}  // namespace kivdb
