// SELECT dispatch: cut the statement, build the relation its FROM names, run the pipeline.
#include "query/select_dispatch.h"

#include "expr/select_without_from.h"
#include "lib/engine.h"
#include "lib/text_util.h"
#include "query/join_exec.h"
#include "query/join_parse.h"
#include "query/select_parse.h"
#include "query/select_pipeline.h"

namespace kivdb {

QueryResult run_select_statement(Engine& engine, std::string_view text) {
    auto stmt = parse_select(text);
    if (!stmt) return QueryResult::error(stmt.error());
    engine.store().select_count += 1;
    if (stmt->from.empty()) return eval_select_without_from(engine, text);
    if (iequals_ascii(stmt->from, "DUAL")) {
        std::string without(text);
        const auto at = ifind_ascii(without, " FROM DUAL");
        if (at != std::string::npos) without.erase(at, 10);
        return eval_select_without_from(engine, without);
    }
    auto from = parse_from_list(stmt->from);
    if (!from) return QueryResult::error(from.error());
    auto rel = join_from_list(engine, *from, stmt->where);
    if (!rel) return QueryResult::error(rel.error());
    return run_select_pipeline(engine, *stmt, *rel);
}

}  // namespace kivdb
