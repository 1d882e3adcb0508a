// SELECT: the statement route's entry into the SELECT executor. Shortcuts answer first and
// leave no trace; every other SELECT is sampled into the session history, and hierarchical
// and PIVOT / UNPIVOT statements go to their own executors however they arrive.
#include "core/keywords.h"
#include "query/engine_relations.h"
#include "query/pivot.h"
#include "query/query_handlers.h"
#include "query/select_dispatch.h"
#include "query/select_parse.h"
#include "query/select_shortcuts.h"

namespace kivdb {

QueryResult execute_select(Engine& engine, std::string_view text) {
    if (auto answered = try_select_shortcut(engine, text)) return std::move(*answered);
    record_ash_sample(engine, text);
    if (!find_top_level_keyword(text, "CONNECT BY").empty())
        return execute_connect_by(engine, text);
    if (has_pivot_clause(text)) return execute_pivot_select(engine, text);
    return run_select_statement(engine, text);
}

}  // namespace kivdb
