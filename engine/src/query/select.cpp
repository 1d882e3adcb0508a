// SELECT: the statement route's entry into the SELECT executor.
#include "query/query_handlers.h"
#include "query/select_dispatch.h"
#include "query/select_shortcuts.h"

namespace kivdb {

QueryResult execute_select(Engine& engine, std::string_view text) {
    if (auto answered = try_select_shortcut(engine, text)) return std::move(*answered);
    return run_select_statement(engine, text);
}

}  // namespace kivdb
