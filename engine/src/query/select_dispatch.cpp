// SELECT dispatch: cut the statement, build the relation its FROM names, run the pipeline.
#include "query/select_dispatch.h"

#include "lib/engine.h"
#include "lib/text_util.h"
#include "query/join_exec.h"
#include "query/join_parse.h"
#include "query/select_parse.h"
#include "query/select_pipeline.h"

namespace kivdb {

namespace {

// The relation of a SELECT without FROM (or FROM DUAL): one row with no columns.
Relation single_empty_row() {
    Relation rel;
    rel.owned.emplace_back();
    rel.rows.push_back(&rel.owned.front());
    return rel;
}

}  // namespace

QueryResult run_select_statement(Engine& engine, std::string_view text) {
    auto stmt = parse_select(text);
    if (!stmt) return QueryResult::error(stmt.error());
    engine.store().select_count += 1;
    if (stmt->from.empty() || iequals_ascii(stmt->from, "DUAL")) {
        return run_select_pipeline(engine, *stmt, single_empty_row());
    }
    auto from = parse_from_list(stmt->from);
    if (!from) return QueryResult::error(from.error());
    auto rel = join_from_list(engine, *from, stmt->where);
    if (!rel) return QueryResult::error(rel.error());
    return run_select_pipeline(engine, *stmt, *rel);
}

}  // namespace kivdb
