// SELECT: the statement route's entry into the SELECT executor.
#include "query/query_handlers.h"
#include "query/select_dispatch.h"

namespace kivdb {

QueryResult execute_select(Engine& engine, std::string_view text) {
    return run_select_statement(engine, text);
}

}  // namespace kivdb
