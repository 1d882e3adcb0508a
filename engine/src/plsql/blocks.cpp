// Anonymous blocks: DO $$ ... $$, BEGIN ... END and DECLARE ... BEGIN ... END, parsed once and run
// as one statement.
#include <string>

#include "core/text_util.h"
#include "plsql/pl_exceptions.h"
#include "plsql/pl_interpreter.h"
#include "plsql/pl_parser.h"
#include "plsql/plsql_handlers.h"
#include "plsql/routine_calls.h"

namespace kivdb {

namespace {

// Runs a block text; `oracle` for an anonymous BEGIN or DECLARE block (Oracle's rules).
QueryResult run_block_text(Engine& engine, std::string_view text, bool oracle) {
    Result<PlBlock> block = parse_plsql_block(text);
    if (!block) {
        return QueryResult::error("PL/SQL parse error: " + block.error(),
                                  plsql_parse_sqlstate(block.error()));
    }
    PlRuntime runtime(engine);
    runtime.set_oracle_rules(oracle);
    // A block run from inside another (EXECUTE IMMEDIATE) does not see the other's locals.
    const LocalFrameGuard no_locals(engine, nullptr);
    runtime.image_catalogs();
    runtime.variables().declare("sqlcode", PlValue::integer(0));
    runtime.variables().declare("sqlerrm", PlValue::text(std::string(kNormalCompletion)));
    runtime.variables().declare(PlRuntime::kFoundVariable, PlValue::boolean(false));
    const PlFlow flow = PlInterpreter(runtime).run_block(*block, true);
    if (flow.kind == PlFlow::Kind::Exception) {
        runtime.restore_catalogs();
        return raised_result(flow.raised);
    }
    return QueryResult::command("DO");
}

}  // namespace

QueryResult exec_anonymous_block(Engine& engine, std::string_view text) {
    return run_block_text(engine, text, true);
}

QueryResult exec_do_block(Engine& engine, std::string_view text) {
    const std::optional<std::string_view> body =
        text.size() > 3 ? extract_dollar_body(trim(text.substr(3))) : std::nullopt;
    if (!body) return QueryResult::error("DO block: could not find $$ delimiters", "42601");
    return run_block_text(engine, *body, false);
}

}  // namespace kivdb
