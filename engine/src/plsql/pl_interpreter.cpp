// The interpreter: statement lists, GOTO, blocks and handlers, loops and the statements that
// change variables or raise.
#include "plsql/pl_interpreter.h"

#include <algorithm>
#include <cstdio>

#include "core/error_fields.h"
#include "core/keywords.h"
#include "core/null_cell.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/routine_transactions.h"
#include "expr/value_text.h"
#include "plsql/condition_names.h"
#include "plsql/cursor_ops.h"
#include "plsql/dbms_sql.h"
#include "plsql/dynamic_sql.h"
#include "plsql/pl_assignment.h"
#include "plsql/pl_exceptions.h"
#include "plsql/routine_calls.h"
#include "plsql/text_variables.h"
#include "query/result_typing.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {
namespace {

// Runs a parsed procedural body by walking its statement tree: run_list takes statements in order,
// exec sends one to its handler, and the result comes back as a PlFlow. A flow that is not Normal
// (EXIT, CONTINUE, GOTO, RETURN or an exception) climbs through the enclosing lists, loops and
// blocks until one of them absorbs it. Expressions and SQL go through the runtime rt_, which keeps
// a failure until raised_by_runtime or take_error fetches it. State shared between statements is
// the variable scopes, the type OIDs in oids_, the stack of exceptions being handled, and the
// engine's cursors.
PlFlow exit_flow(PlFlow::Kind kind, std::string label) {
    PlFlow flow;
    flow.kind = kind;
    flow.label = std::move(label);
    return flow;
}

// With no sqlstate given, PlFlow::exception works one out from the message, so callers passing on
// an engine error need not know its code.
PlFlow failure(std::string message, std::string sqlstate = {}) {
    return PlFlow::exception(PlRaised{std::move(message), std::move(sqlstate)});
}

// Whether a command tag is one of the statements that set FOUND (INSERT, UPDATE, DELETE,
// MERGE); other commands leave it as it was.
bool counts_rows(std::string_view tag) {
    static constexpr std::string_view kWords[] = {"INSERT", "UPDATE", "DELETE", "MERGE"};
    for (const std::string_view word : kWords) {
        // The prefix is enough because a tag may go on after its first word: "UPDATE 3" counts.
        // The comparison is case-sensitive, so tags must be upper case.
        if (tag.starts_with(word)) return true;
    }
    return false;
}

// STRICT's failure for several rows; a query written in the code is told how to mend it.
std::string more_than_one_row(bool hint_limit) {
    static constexpr std::string_view kMessage = "query returned more than one row";
    if (!hint_limit) return std::string(kMessage);
    return with_hint(std::string(kMessage),
                     "Make sure the query returns a single row, or use LIMIT 1.");
}

// Shared by run_list, which counts GOTO jumps, and run_while, which counts iterations. The FOR
// loops are bounded by their range or rows and by the statement budget instead.
PlFlow loop_limit() {
    return failure("loop iteration limit (" + std::to_string(kPlLoopLimit) + ") exceeded", "54000");
}

constexpr std::int32_t kIntegerOid = 23;
constexpr std::int32_t kRecordOid = 2249;

// The type OID of a variable declared as `type` (upper case): a record's for RECORD and
// %ROWTYPE; 0 for %TYPE, whose column is not looked up.
std::int32_t declared_type_oid(std::string_view type) {
    // Zero also stands for a variable with no written type. assign_row then does not see a record,
    // so such a variable gets fields only when the row has at least two columns.
    if (type.empty() || type.ends_with("%TYPE")) return 0;
    if (type == "RECORD" || type.ends_with("%ROWTYPE")) return kRecordOid;
    return type_name_oid(type);
}

}  // namespace

// Parameters are entered in oids_ just as declare enters variables. Without this, assign_row would
// not recognise a RECORD parameter as the target of a one-column row.
void PlInterpreter::note_parameter_types(const std::vector<RoutineParam>& params) {
    for (const RoutineParam& param : params) oids_[param.name] = declared_type_oid(param.type);
}

PlFlow PlFlow::exception(PlRaised raised) {
    PlFlow flow;
    flow.kind = Kind::Exception;
    // Filling in the code here means a flow built through this function is matched by handlers on
    // the same footing, whether or not the raiser supplied a code.
    if (raised.sqlstate.empty()) raised.sqlstate = sqlstate_for_message(raised.message);
    flow.raised = std::move(raised);
    return flow;
}

// Call this only after a runtime call has reported failure: it takes the recorded error out of the
// runtime and turns it into an exception flow.
PlFlow PlInterpreter::raised_by_runtime() { return PlFlow::exception(rt_.take_error()); }

// Charges one tick to the statement's budget and returns a flow only when the budget is spent.
// Loops call it once per iteration and run_list once per jump, so a body with no statements in it
// still uses up budget.
std::optional<PlFlow> PlInterpreter::over_budget() {
    if (const Status within = rt_.engine().statement().budget.tick(); !within) {
        return failure(within.error(), "57014");
    }
    return std::nullopt;
}

// ---- lists and blocks ----

PlFlow PlInterpreter::run_list(const PlStatements& list) {
    // Counted for this run of the list alone; a nested list keeps its own count.
    std::uint64_t jumps = 0;
    for (std::size_t i = 0; i < list.size();) {
        PlFlow flow = exec(list[i]);
        if (flow.kind == PlFlow::Kind::Normal) {
            ++i;
            continue;
        }
        if (flow.kind != PlFlow::Kind::Goto) return flow;
        const auto label = std::find_if(list.begin(), list.end(), [&](const PlStatement& s) {
            return s.kind == PlKind::Label && iequals_ascii(s.label, flow.label);
        });
        if (label == list.end()) return flow;
        // The jump that brings the count to kPlLoopLimit fails, so at most kPlLoopLimit - 1 jumps
        // succeed. This ends a backward GOTO that would otherwise circle forever.
        if (++jumps >= kPlLoopLimit) return loop_limit();
        if (std::optional<PlFlow> over = over_budget()) return std::move(*over);
        // Execution resumes after the label. With the label at index 2, i becomes 3; a label at
        // the end of the list makes i equal to list.size() and ends the list normally.
        i = static_cast<std::size_t>(label - list.begin()) + 1;
    }
    return PlFlow::normal();
}

// Declarations take effect in written order, so an initialiser can use variables declared before
// it. The first failing initialiser stops the rest and becomes the flow.
PlFlow PlInterpreter::declare(const std::vector<PlDeclaration>& decls) {
    PlEnvironment& vars = rt_.variables();
    for (const PlDeclaration& d : decls) {
        switch (d.kind) {
            case PlDeclaration::Kind::Exception:
                vars.declare_exception(d.name, -20000);
                break;
            case PlDeclaration::Kind::ExceptionInit:
                vars.declare_exception(d.name, d.code);
                break;
            case PlDeclaration::Kind::Cursor:
                register_cursor(rt_.engine(), d.name, d.query, d.params);
                // A redeclared name must lose an earlier NO SCROLL mark, hence the erase.
                // run_fetch looks the cursor's name up in no_scroll_ for each move.
                if (d.type == kNoScroll) {
                    no_scroll_.insert(d.name);
                } else {
                    no_scroll_.erase(d.name);
                }
                break;
            case PlDeclaration::Kind::Routine:
                // run_block builds that frame before it calls declare, so initialisers can already
                // call these routines.
                break;  // in the block's local frame
            case PlDeclaration::Kind::Variable: {
                auto value = d.init.eval(rt_);
                // Evaluation and conversion both leave an empty optional on failure and record the
                // error in the runtime, so the one check below covers both. An SQL NULL is a
                // present value and passes it.
                if (value && !d.type.empty()) value = rt_.convert_to(d.type, std::move(*value));
                if (!value) return raised_by_runtime();
                declare_typed(vars, d.name, d.type, std::move(*value));
                oids_[d.name] = declared_type_oid(d.type);
                break;
            }
        }
    }
    return PlFlow::normal();
}

// The first handler that takes the exception runs and the others are skipped. A flow leaving the
// handler's body, a new exception included, goes straight to the caller and is not offered to this
// block's handlers again. If no handler fits, the original flow is returned unchanged.
PlFlow PlInterpreter::run_handler(const PlBlock& block, PlFlow flow) {
    const PlRaised& raised = flow.raised;
    for (const PlHandler& handler : block.handlers) {
        if (!handler_takes(handler, raised, rt_.variables())) continue;
        // A message can carry detail and hint inside its text; only the message part goes to
        // sqlerrm. The view points into flow, which this function owns, so it stays valid until
        // the copy is made.
        const std::string_view message = error_fields(raised.message).message;
        // Both assignments come before push_scope, so sqlcode and sqlerrm are not tied to the
        // handler's scope and keep their values after it ends.
        rt_.variables().assign("sqlcode", PlValue::integer(sqlcode_for_message(raised.message)));
        rt_.variables().assign("sqlerrm", PlValue::text(std::string(message)));
        // SQLSTATE names the handled exception's code inside the handler only.
        rt_.variables().push_scope();
        rt_.variables().declare("sqlstate", PlValue::text(raised.sqlstate));
        // The stack lets a handler nested in another handler's body have its own current
        // exception. RAISE without a name and GET STACKED DIAGNOSTICS read the last entry, and the
        // pop below brings back the outer one.
        handling_.push_back(raised);
        PlFlow handled = run_list(handler.body);
        handling_.pop_back();
        rt_.variables().pop_scope();
        return handled;
    }
    return flow;
}

// Returns null when the block declares no routine, so ordinary blocks push no frame. If a name is
// declared twice, the later routine replaces the earlier one.
LocalFramePtr PlInterpreter::local_frame(const PlBlock& block) {
    std::shared_ptr<LocalFrame> frame;
    for (const PlDeclaration& d : block.decls) {
        if (d.kind != PlDeclaration::Kind::Routine) continue;
        if (!frame) {
            frame = std::make_shared<LocalFrame>();
            const auto& frames = rt_.engine().plsql.local_frames;
            // The innermost active frame becomes the parent, linking the routines of nested blocks
            // into a chain.
            if (!frames.empty()) frame->parent = frames.back();
            frame->variables = &rt_.variables();
            // run_block has already pushed the block's scope, so this count includes the scope
            // that will hold the block's own variables.
            frame->visible_scopes = rt_.variables().scope_count();
        }
        frame->routines[d.name] = d.routine;
    }
    return frame;
}

// An outermost block uses the scope that is already current, while a nested one pushes its own and
// pops it on the way out. Handlers cover the body only: an exception from declare skips them and
// goes to the enclosing block.
PlFlow PlInterpreter::run_block(const PlBlock& block, bool outermost) {
    if (!outermost) rt_.variables().push_scope();
    std::optional<LocalFrameGuard> locals;
    if (LocalFramePtr frame = local_frame(block)) locals.emplace(rt_.engine(), std::move(frame));
    PlFlow flow = declare(block.decls);
    if (flow.kind == PlFlow::Kind::Normal) {
        flow = run_list(block.body);
        // The handler runs before the scope is popped, so it can still read the block's variables.
        if (flow.kind == PlFlow::Kind::Exception) flow = run_handler(block, std::move(flow));
    }
    // The frame refers to the variables and their scope count, so it is withdrawn before the scope
    // it counted is popped.
    locals.reset();
    if (!outermost) rt_.variables().pop_scope();
    return flow;
}

// ---- loops ----

std::optional<PlFlow> PlInterpreter::after_iteration(const PlStatement& loop, PlFlow flow) {
    // EXIT or CONTINUE without a label belongs to the innermost loop, which is the first one to
    // see it.
    const bool mine = flow.label.empty() || iequals_ascii(flow.label, loop.label);
    switch (flow.kind) {
        case PlFlow::Kind::Normal:
            return std::nullopt;
        case PlFlow::Kind::Continue:
            if (mine) return std::nullopt;
            return flow;
        case PlFlow::Kind::Exit:
            if (mine) return PlFlow::normal();
            return flow;
        default:
            // RETURN, GOTO and exceptions end the loop and travel on; a GOTO to a label outside is
            // resolved by the list that holds it.
            return flow;
    }
}

// Serves both WHILE and plain LOOP; the latter skips the condition and ends only through its
// body's flow, the budget or the limit.
PlFlow PlInterpreter::run_while(const PlStatement& s) {
    for (std::uint64_t iterations = 0;; ++iterations) {
        if (std::optional<PlFlow> over = over_budget()) return std::move(*over);
        if (s.kind == PlKind::While) {
            bool failed = false;
            const auto holds = s.expr.test(rt_, failed);
            if (failed) return raised_by_runtime();
            // A NULL condition ends the loop just as false does.
            if (!holds.value_or(false)) return PlFlow::normal();
        }
        // Tested after the condition, so a WHILE whose condition turns false after exactly
        // kPlLoopLimit passes still ends normally. Only starting one more pass fails.
        if (iterations >= kPlLoopLimit) return loop_limit();
        if (auto done = after_iteration(s, run_list(s.body))) return std::move(*done);
    }
}

// Both bounds are evaluated once, before the first pass, so changes made by the body do not move
// them. The counter is kept in v and written to the variable each time, so assigning to the loop
// variable in the body does not change the number of passes.
PlFlow PlInterpreter::run_for_range(const PlStatement& s) {
    auto low = s.expr.eval(rt_);
    if (!low) return raised_by_runtime();
    auto high = s.expr2.eval(rt_);
    if (!high) return raised_by_runtime();
    // A bound that gives no integer falls back to 1 below and 0 above. If only the upper bound is
    // missing, 1 TO 0 runs no pass; if only the lower is missing, the range starts at 1, as for
    // the range run_for_cursor falls back to.
    const std::int64_t a = low->as_int().value_or(1);
    const std::int64_t b = high->as_int().value_or(0);
    // REVERSE counts down from the larger bound, whichever side it is written on.
    const std::int64_t first = s.reverse ? std::max(a, b) : a;
    // REVERSE over 1 and 3 gives first 3 and last 1, and so does REVERSE over 3 and 1: the passes
    // are 3, 2, 1. A forward loop keeps the written order, so 3 to 1 is empty.
    const std::int64_t last = s.reverse ? std::min(a, b) : b;
    if (!s.reverse && first > last) return loop_ended(false, PlFlow::normal());
    for (std::int64_t v = first;; v += s.reverse ? -1 : 1) {
        if (std::optional<PlFlow> over = over_budget()) return std::move(*over);
        rt_.variables().assign_in_code(s.name, PlValue::integer(v));
        if (v == first) oids_[s.name] = kIntegerOid;
        if (auto done = after_iteration(s, run_list(s.body))) {
            return loop_ended(true, std::move(*done));
        }
        // Comparing before the step keeps v from going past the last bound, so a loop ending at
        // the largest 64-bit integer does not overflow.
        if (v == last) return loop_ended(true, PlFlow::normal());
    }
}

// FOUND tells whether the loop ran at least one pass, replacing whatever statements in the body
// left there. An exception leaves FOUND alone.
PlFlow PlInterpreter::loop_ended(bool iterated, PlFlow flow) {
    if (flow.kind != PlFlow::Kind::Exception) rt_.set_found(iterated);
    return flow;
}

// Runs the body once per row, with each column in a variable named after the loop variable and the
// column: column Id of loop variable r becomes r.id. run_for_query and run_for_cursor both hand
// over a complete result.
PlFlow PlInterpreter::run_rows(const PlStatement& s, const std::vector<ResultColumn>& columns,
                               const std::vector<ResultRow>& rows) {
    std::vector<std::string> fields;
    for (const ResultColumn& column : columns) {
        fields.push_back(s.name + "." + to_lower_ascii(column.name));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (std::optional<PlFlow> over = over_budget()) return std::move(*over);
        const ResultRow& row = rows[r];
        for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i) {
            rt_.variables().assign(fields[i], PlValue::from_cell(row[i]));
            // The columns are the same for every row, so their types are noted on the first one
            // only.
            if (r == 0) oids_[fields[i]] = columns[i].oid;
        }
        if (auto done = after_iteration(s, run_list(s.body))) {
            return loop_ended(true, std::move(*done));
        }
    }
    return loop_ended(!rows.empty(), PlFlow::normal());
}

// The query runs to its end before the first pass, so changes the body makes to the tables do not
// alter the rows being walked.
PlFlow PlInterpreter::run_for_query(const PlStatement& s) {
    if (is_plpgsql_execute(s.text)) {
        const QueryResult result = run_dynamic_text(s, s.text);
        if (!result.ok) return failure(result.message, result.sqlstate);
        return run_rows(s, result.columns, result.rows);
    }
    const QueryResult result = rt_.run_sql(s.text);
    if (!result.ok) return failure(result.message, result.sqlstate);
    return run_rows(s, result.columns, result.rows);
}

// FOR r IN c LOOP walks a declared cursor, opening and closing it; a name that is no cursor
// is the upper bound of a range from 1.
QueryResult PlInterpreter::open_declared(const PlStatement& s) {
    std::vector<PlValue> arguments;
    for (const PlExpr& arg : s.args) {
        std::optional<PlValue> value = arg.eval(rt_);
        if (!value) {
            const PlRaised failed = rt_.take_error();
            return QueryResult::error(failed.message, failed.sqlstate);
        }
        arguments.push_back(std::move(*value));
    }
    return open_declared_cursor(rt_, s.cursor, std::move(arguments));
}

PlFlow PlInterpreter::run_for_cursor(const PlStatement& s) {
    Engine& engine = rt_.engine();
    if (engine.cursors.count(s.cursor) == 0) return run_for_range(s);
    const QueryResult opened = open_declared(s);
    if (!opened.ok) return failure(opened.message, opened.sqlstate);
    const auto it = engine.cursors.find(s.cursor);
    // The rows are copied: the body may reopen or close the cursor.
    const std::vector<ResultColumn> columns = it->second.columns;
    const std::vector<ResultRow> rows = it->second.rows;
    PlFlow flow = run_rows(s, columns, rows);
    // The cursor is looked up again because the body may have closed or removed it. This runs for
    // every kind of flow, so leaving by EXIT, RETURN or an exception also closes a cursor that is
    // still open.
    if (const auto still = engine.cursors.find(s.cursor);
        still != engine.cursors.end() && still->second.is_open) {
        (void)close_named_cursor(engine, s.cursor);
    }
    return flow;
}

// ---- statements ----

PlFlow PlInterpreter::run_sql(const PlStatement& s) {
    if (contains(to_upper_ascii(s.text), "PRAGMA AUTONOMOUS_TRANSACTION")) return PlFlow::normal();
    if (is_plpgsql_execute(s.text)) return run_execute(s);
    if (is_dynamic_sql(s.text)) return run_dynamic(s);
    // Five is the length of "CALL ", so "CALL p(1)" and "p(1)" are parsed the same way.
    const std::string_view call_text =
        istarts_with_ascii(s.text, "CALL ") ? std::string_view(s.text).substr(5) : s.text;
    if (const std::optional<CallText> call = parse_call_text(call_text); call && !call->unmatched) {
        if (istarts_with_ascii(call->name, "DBMS_SQL.")) return run_dbms_sql_statement(s, *call);
        if (const std::optional<RoutineRef> ref = find_routine(rt_.engine(), call->name)) {
            if (auto failed = run_procedural_call(rt_, *call, *ref)) {
                return PlFlow::exception(std::move(*failed));
            }
            return PlFlow::normal();
        }
    }
    const QueryResult result = rt_.run_sql(s.text);
    if (!result.ok) return failure(result.message, result.sqlstate);
    // A statement returning rows counts those rows; otherwise the count is the number affected.
    const std::uint64_t rows = result.has_rows ? result.rows.size() : result.affected;
    // The last argument says whether FOUND follows this statement. An UPDATE that hits nothing
    // sets FOUND to false, while a command such as CREATE TABLE leaves it as it was.
    rt_.note_statement(rows > 0, rows, result.has_rows || counts_rows(result.message));
    return PlFlow::normal();
}

// COLUMN_VALUE(c, position, v) assigns the value to v.
PlFlow PlInterpreter::run_dbms_sql_statement(const PlStatement& s, const CallText& call) {
    const QueryResult result = run_dbms_sql_call(rt_, call, s.text);
    if (!result.ok) return failure(result.message, result.sqlstate);
    if (is_dbms_sql_column_value(call.name) && call.args.size() > 2 && !result.rows.empty()) {
        // The third argument is taken as the target's name, not evaluated; it is lowered to match
        // how variables are named.
        rt_.variables().assign(to_lower_ascii(call.args[2]),
                               PlValue::from_cell(result.rows.front().front()));
    }
    return PlFlow::normal();
}

// The count is recorded but FOUND stays unchanged, and without INTO targets the work ends there.
PlFlow PlInterpreter::run_dynamic(const PlStatement& s) {
    const DynamicRun run = run_execute_immediate(rt_, s.text);
    const QueryResult& result = run.result;
    if (!result.ok) return failure(result.message, result.sqlstate);
    const std::uint64_t rows = result.rows.empty() ? result.affected : result.rows.size();
    rt_.note_statement(rows > 0, rows, false);
    if (run.targets.empty()) return PlFlow::normal();
    // Under Oracle rules a missing row is an error even without STRICT. With STRICT, assign_into
    // reports it in its own words.
    if (rt_.oracle_rules() && !run.strict && result.rows.empty()) {
        return failure("no data found", "P0002");
    }
    return assign_into(run.targets, result, run.strict, false);
}

// Cells go to targets by position, and surplus targets or cells are ignored. A single target that
// is a record, or that receives several columns, gets fields as well: row (1, 'a') with columns id
// and name INTO r sets r.id to 1 and r.name to 'a'.
PlFlow PlInterpreter::assign_row(const std::vector<std::string>& targets, const ResultRow& row,
                                  const std::vector<ResultColumn>* columns) {
    for (std::size_t i = 0; i < targets.size() && i < row.size(); ++i) {
        if (!rt_.assign(targets[i], PlValue::from_cell(row[i]))) return raised_by_runtime();
    }
    const auto oid = targets.size() == 1 ? oids_.find(targets[0]) : oids_.end();
    const bool record = oid != oids_.end() && oid->second == kRecordOid;
    // A one-column row into a plain variable stops here, so no field is created for it.
    if (targets.size() != 1 || columns == nullptr || (row.size() < 2 && !record)) {
        return PlFlow::normal();
    }
    for (std::size_t i = 0; i < columns->size() && i < row.size(); ++i) {
        const std::string field = targets[0] + "." + to_lower_ascii((*columns)[i].name);
        rt_.variables().assign(field, PlValue::from_cell(row[i]));
        // Field types are kept so that a later dynamic statement, which receives oids_, has the
        // field's type at hand.
        oids_[field] = (*columns)[i].oid;
    }
    return PlFlow::normal();
}

// Without a row every target is NULL, a record's fields too.
PlFlow PlInterpreter::assign_nulls(const std::vector<std::string>& targets,
                                   const std::vector<ResultColumn>& columns) {
    // The larger size covers both shapes: one record target over three columns needs three NULLs
    // for its fields, and three targets over one column need three for the targets.
    const ResultRow nulls(std::max(targets.size(), columns.size()), std::string(kNullCell));
    return assign_row(targets, nulls, &columns);
}

// EXECUTE ... [INTO [STRICT] targets]: INTO takes the first row, or NULLs without one; STRICT
// wants exactly one. The row count goes to GET DIAGNOSTICS; FOUND stays, as in PostgreSQL.
const PlDynamic* PlInterpreter::dynamic_of(const PlStatement& s, std::string_view text) {
    // The parsed form is cached under the statement's address, so a loop parses its EXECUTE once.
    // Statements must therefore stay at the same address while this interpreter is in use.
    if (const auto known = dynamics_.find(&s); known != dynamics_.end()) return &known->second;
    Result<PlDynamic> read =
        read_dynamic_execute(text, s.kind != PlKind::ForQuery && s.kind != PlKind::Open);
    if (!read) {
        rt_.fail(read.error(), "42601");
        return nullptr;
    }
    return &dynamics_.emplace(&s, std::move(*read)).first->second;
}

// A parse failure is moved from the runtime into an error result, so callers check one thing,
// result.ok, for parsing and running alike.
QueryResult PlInterpreter::run_dynamic_text(const PlStatement& s, std::string_view text) {
    const PlDynamic* dynamic = dynamic_of(s, text);
    if (dynamic == nullptr) {
        const PlRaised failed = rt_.take_error();
        return QueryResult::error(failed.message, failed.sqlstate);
    }
    return run_dynamic_statement(rt_, *dynamic, oids_);
}

PlFlow PlInterpreter::run_execute(const PlStatement& s) {
    const QueryResult result = run_dynamic_text(s, s.text);
    if (!result.ok) return failure(result.message, result.sqlstate);
    // This lookup finds the cached entry: had parsing failed, run_dynamic_text would have returned
    // an error above.
    const PlDynamic& dynamic = *dynamic_of(s, s.text);
    const std::uint64_t rows = result.has_rows ? result.rows.size() : result.affected;
    rt_.note_statement(rows > 0, rows, false);
    if (dynamic.targets.empty()) return PlFlow::normal();
    if (!result.has_rows && result.rows.empty()) {
        return failure("INTO used with a command that cannot return data", "42601");
    }
    return assign_into(dynamic.targets, result, dynamic.strict, false);
}

// The row count is recorded before any check on it, so it is up to date even when the statement
// goes on to fail. Unlike EXECUTE, SELECT INTO may carry the LIMIT 1 hint, hence the final true.
PlFlow PlInterpreter::run_select_into(const PlStatement& s) {
    const QueryResult result = rt_.run_sql(s.text);
    if (!result.ok) return failure(result.message, result.sqlstate);
    rt_.note_statement(!result.rows.empty(), result.rows.size());
    if (rt_.oracle_rules() && !s.strict) {
        if (result.rows.empty()) return failure("no data found", "P0002");
        if (result.rows.size() > 1) return failure("query returned multiple rows", "P0003");
    }
    return assign_into(s.targets, result, s.strict, true);
}

// Without STRICT the first row is used and further rows are ignored.
PlFlow PlInterpreter::assign_into(const std::vector<std::string>& targets,
                                  const QueryResult& result, bool strict, bool hint_limit) {
    if (strict && result.rows.empty()) return failure("query returned no rows", "P0002");
    if (strict && result.rows.size() > 1) {
        return failure(more_than_one_row(hint_limit), "P0003");
    }
    if (!result.rows.empty()) return assign_row(targets, result.rows.front(), &result.columns);
    // No row: the targets become NULL.
    const ResultRow nulls(std::max(result.columns.size(), targets.size()), null_text());
    return assign_row(targets, nulls, &result.columns);
}

// A CASE with a selector compares it with each branch value; one without takes the first branch
// whose condition is true. Branches are evaluated only until one is taken, and if none is, the
// ELSE body runs, which does nothing when empty.
PlFlow PlInterpreter::run_case(const PlStatement& s) {
    std::optional<PlValue> selector;
    if (!s.expr.empty()) {
        selector = s.expr.eval(rt_);
        if (!selector) return raised_by_runtime();
    }
    for (const PlBranch& branch : s.branches) {
        bool taken = false;
        if (selector) {
            auto value = branch.cond.eval(rt_);
            if (!value) return raised_by_runtime();
            const auto x = selector->as_number();
            const auto y = value->as_number();
            // NULL matches nothing, not even another NULL. If both sides read as numbers they are
            // compared as numbers, so 1 matches 1.0; otherwise their rendered texts must be equal.
            taken = !selector->is_null() && !value->is_null() &&
                    (x && y ? *x == *y : selector->render() == value->render());
        } else {
            bool failed = false;
            taken = branch.cond.test(rt_, failed).value_or(false);
            if (failed) return raised_by_runtime();
        }
        if (taken) return run_list(branch.body);
    }
    return run_list(s.else_body);
}

// Replaces each % by the next argument and %% by a plain percent sign. With argument 7, an
// exception's format "bad %s: 5%%" gives "bad 7: 5%". All arguments are evaluated first, even
// surplus ones, and nullopt means one failed and the runtime holds the error.
std::optional<std::string> PlInterpreter::format_message(const PlStatement& s, bool exception) {
    std::vector<std::string> values;
    for (const PlExpr& arg : s.args) {
        auto value = arg.eval(rt_);
        if (!value) return std::nullopt;
        values.push_back(value->is_null() ? "NULL" : value->render());
    }
    std::string out;
    std::size_t next = 0;
    const std::string& f = s.text;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // A placeholder with no argument left stays in the text as a percent sign.
        if (next >= values.size()) {
            out += '%';
            continue;
        }
        out += values[next++];
        // Only exception formats swallow an s after the placeholder; in a notice "%s" with 7
        // prints "7s".
        if (exception && i + 1 < f.size() && f[i + 1] == 's') ++i;
    }
    return out;
}

PlFlow PlInterpreter::run_notice(const PlStatement& s) {
    const auto text = format_message(s, false);
    if (!text) return raised_by_runtime();
    const std::string line = s.label + ":  " + *text + "\n";
    std::fputs(line.c_str(), stderr);
    return PlFlow::normal();
}

PlFlow PlInterpreter::run_raise(const PlStatement& s) {
    if (!s.name.empty()) {
        return PlFlow::exception(exception_raised_by_name(s.name, rt_.variables()));
    }
    if (handling_.empty()) {
        return failure("RAISE without parameters cannot be used outside an exception handler",
                       "0Z002");
    }
    // Rethrows a copy of the innermost handled exception with its message and code intact, so an
    // outer handler sees the same error.
    return PlFlow::exception(handling_.back());
}

// RAISE EXCEPTION: the message is the format's text, else USING MESSAGE, else the condition
// or code as written, else the code; the code that of the condition, SQLSTATE or ERRCODE, else
// P0001.
PlFlow PlInterpreter::run_raise_exception(const PlStatement& s) {
    PlRaised raised;
    raised.sqlstate = "P0001";
    std::optional<std::string> message;
    // Starts as the condition written after RAISE; an ERRCODE option replaces it, so the option
    // decides the code when both are given.
    std::string written_condition = s.name;
    if (!s.text.empty()) {
        message = format_message(s, true);
        if (!message) return raised_by_runtime();
    }
    std::string detail;
    std::string hint;
    PlRaisedNames& given = raised.names;
    // The pointers must stay in the same order as kNames below, because an option's position there
    // picks the field to fill. They point into raised.names, so the values travel with the
    // exception.
    std::string* const names[] = {&given.column, &given.constraint, &given.datatype,
                                  &given.table, &given.schema};
    for (const PlOption& option : s.options) {
        std::optional<PlValue> value = option.value.eval(rt_);
        if (!value) return raised_by_runtime();
        if (value->is_null()) return failure("RAISE statement option cannot be null", "22004");
        std::string text = value->render();
        if (option.name == "MESSAGE") {
            // Options are read after the format, so this text takes the place of the format's text
            // when both are present.
            message = std::move(text);
        } else if (option.name == "DETAIL") {
            detail = std::move(text);
        } else if (option.name == "HINT") {
            hint = std::move(text);
        } else if (option.name == "ERRCODE") {
            written_condition = std::move(text);
        } else {
            static constexpr std::string_view kNames[] = {"COLUMN", "CONSTRAINT", "DATATYPE",
                                                          "TABLE", "SCHEMA"};
            const auto at = std::find(std::begin(kNames), std::end(kNames), option.name);
            *names[at - std::begin(kNames)] = std::move(text);
        }
    }
    if (!written_condition.empty()) {
        // Five-character codes are tried before condition names. An unknown name raises its own
        // error instead of the requested one.
        if (is_sqlstate_text(written_condition)) {
            raised.sqlstate = written_condition;
        } else if (const auto code = condition_sqlstate(written_condition)) {
            raised.sqlstate = std::string(*code);
        } else {
            return failure("unrecognized exception condition \"" + written_condition + "\"",
                           "42704");
        }
    }
    // With ERRCODE '22012' and no message, both the code and the message become 22012; with
    // nothing given at all, the message is P0001.
    raised.message = message.value_or(written_condition.empty() ? raised.sqlstate
                                                                : written_condition);
    // Detail and hint travel inside the message text; error_fields separates them again when a
    // handler sets sqlerrm.
    if (!detail.empty()) raised.message = with_detail(std::move(raised.message), detail);
    if (!hint.empty()) raised.message = with_hint(std::move(raised.message), hint);
    return PlFlow::exception(std::move(raised));
}

PlFlow PlInterpreter::run_get_diagnostics(const PlStatement& s) {
    // The reverse flag marks the STACKED form here. That form needs an exception being handled,
    // since its items are read from the last entry of handling_.
    if (s.reverse && handling_.empty()) {
        return failure("GET STACKED DIAGNOSTICS cannot be used outside an exception handler",
                       "0Z002");
    }
    for (std::size_t i = 0; i < s.targets.size() && i < s.options.size(); ++i) {
        const std::string& item = s.options[i].name;
        PlValue value;
        if (item == "ROW_COUNT") {
            // The count is the one last recorded for an SQL statement, or 0 if there is none yet.
            value = PlValue::integer(static_cast<std::int64_t>(rt_.sql_row_count().value_or(0)));
        } else {
            value = PlValue::text(stacked_diagnostic(handling_.back(), item));
        }
        if (!rt_.assign(s.targets[i], std::move(value))) return raised_by_runtime();
    }
    return PlFlow::normal();
}

PlFlow PlInterpreter::run_app_error(const PlStatement& s) {
    auto code_value = s.expr.eval(rt_);
    if (!code_value) return raised_by_runtime();
    auto message = s.expr2.eval(rt_);
    if (!message) return raised_by_runtime();
    // A code that gives no integer becomes -20000, which is inside the accepted range; both ends
    // of that range are allowed.
    const std::int64_t code = code_value->as_int().value_or(-20000);
    if (code < -20999 || code > -20000) {
        return failure(
            "ORA-21000: error number argument to RAISE_APPLICATION_ERROR must be between -20000 "
            "and -20999",
            "P0001");
    }
    const std::string text = message->is_null() ? std::string() : message->render();
    // The number is kept in the text: -20001 with 'bad' gives "ORA-20001: bad". run_handler
    // derives sqlcode from the message, so the prefix must stay. A NULL message leaves the part
    // after the colon empty.
    return failure("ORA-" + std::to_string(-code) + ": " + text, "P0001");
}

PlFlow PlInterpreter::run_open(const PlStatement& s) {
    if (is_plpgsql_execute(s.text)) {
        // OPEN c FOR EXECUTE text [USING values]: the query is built and bound now.
        const QueryResult opened =
            open_cursor_with_result(rt_.engine(), s.cursor, s.text, run_dynamic_text(s, s.text));
        if (!opened.ok) return failure(opened.message, opened.sqlstate);
        return PlFlow::normal();
    }
    // Without query text the cursor is one declared earlier and takes arguments. With text, the
    // variables' values are written into the query now, so later changes to them do not affect the
    // open cursor.
    const QueryResult opened =
        s.text.empty()
            ? open_declared(s)
            : open_cursor_with_query(rt_.engine(), s.cursor, s.text, rt_.substitute(s.text));
    if (!opened.ok) return failure(opened.message, opened.sqlstate);
    return PlFlow::normal();
}

// FETCH (targets) and MOVE (none): FOUND says whether a row was there, and a FETCH past the
// rows sets its targets to NULL.
PlFlow PlInterpreter::run_fetch(const PlStatement& s) {
    // An empty count stands for ALL, and a plain FETCH moves by 1.
    std::optional<std::int64_t> count = 1;
    // ALL is recognised by its text before evaluation, because a bare name that is no variable
    // would evaluate to its own text and give no integer.
    if (s.expr.text() == "ALL") {
        count.reset();
    } else if (!s.expr.empty()) {
        const std::optional<PlValue> value = s.expr.eval(rt_);
        if (!value) return raised_by_runtime();
        count = value->as_int();
        if (!count) return failure("FETCH count must not be null", "22004");
    }
    const std::string_view direction = s.name.empty() ? std::string_view("NEXT") : s.name;
    const Result<CursorMove> moved =
        move_cursor(rt_.engine(), s.cursor, direction, count, no_scroll_.contains(s.cursor));
    if (!moved) {
        // The code is chosen by the exact error text, so this string must match the one
        // move_cursor returns.
        const bool backward = moved.error() == "cursor can only scan forward";
        return failure(moved.error(), backward ? "55000" : "24000");
    }
    rt_.note_statement(moved->rows > 0, moved->rows);
    // MOVE ends here, having changed only the position, FOUND and the row count.
    if (s.targets.empty()) return PlFlow::normal();
    if (moved->row) return assign_row(s.targets, moved->row->cells, moved->row->columns);
    const auto it = rt_.engine().cursors.find(s.cursor);
    return assign_nulls(s.targets, it->second.columns);
    return PlFlow::normal();
}

// Ends the current transaction and starts the next one, so the routine goes on running. If ending
// it fails, nothing after that step is done.
PlFlow PlInterpreter::run_transaction_word(bool commit) {
    const Status done =
        commit ? commit_inside_routine(rt_.engine()) : roll_back_inside_routine(rt_.engine());
    if (!done) return failure(done.error(), "2D000");
    // Only a rollback restores the catalogs, and it must do so before image_catalogs, so that the
    // new image shows the restored state and not the undone changes.
    if (!commit) rt_.restore_catalogs();
    rt_.image_catalogs();
    begin_routine_transaction(rt_.engine(), commit);
    return PlFlow::normal();
}

PlFlow PlInterpreter::exec(const PlStatement& s) {
    switch (s.kind) {
        case PlKind::Assign: {
            auto value = s.expr.eval(rt_);
            if (!value) return raised_by_runtime();
            if (!rt_.assign(s.name, std::move(*value), true)) return raised_by_runtime();
            return PlFlow::normal();
        }
        case PlKind::Sql:
            return run_sql(s);
        case PlKind::SelectInto:
            return run_select_into(s);
        case PlKind::If:
            for (const PlBranch& branch : s.branches) {
                bool failed = false;
                const auto holds = branch.cond.test(rt_, failed);
                if (failed) return raised_by_runtime();
                // NULL counts as not true, so the next branch is tried and finally the ELSE body,
                // if there is one.
                if (holds.value_or(false)) return run_list(branch.body);
            }
            return run_list(s.else_body);
        case PlKind::While:
        case PlKind::Loop:
            return run_while(s);
        case PlKind::ForRange:
            return run_for_range(s);
        case PlKind::ForQuery:
            return run_for_query(s);
        case PlKind::ForCursor:
            return run_for_cursor(s);
        case PlKind::Exit:
        case PlKind::Continue: {
            if (!s.expr.empty()) {
                bool failed = false;
                const auto holds = s.expr.test(rt_, failed);
                if (failed) return raised_by_runtime();
                // With a WHEN condition that is false or NULL, the statement does nothing and the
                // loop body goes on.
                if (!holds.value_or(false)) return PlFlow::normal();
            }
            return exit_flow(s.kind == PlKind::Exit ? PlFlow::Kind::Exit : PlFlow::Kind::Continue,
                             s.label);
        }
        case PlKind::Return: {
            PlFlow flow;
            flow.kind = PlFlow::Kind::Return;
            if (!s.expr.empty()) {
                flow.value = s.expr.eval(rt_);
                // An empty optional here means evaluation failed; returning SQL NULL gives a
                // present value. A RETURN without an expression leaves flow.value unset.
                if (!flow.value) return raised_by_runtime();
            }
            return flow;
        }
        case PlKind::RaiseNotice:
            return run_notice(s);
        case PlKind::RaiseException:
            return run_raise_exception(s);
        case PlKind::GetDiagnostics:
            return run_get_diagnostics(s);
        case PlKind::Null:
        case PlKind::Label:
            // A label does nothing when reached; it only marks the place where run_list resumes
            // after a GOTO.
            return PlFlow::normal();
        case PlKind::Case:
            return run_case(s);
        case PlKind::Goto:
            return exit_flow(PlFlow::Kind::Goto, s.label);
        case PlKind::Block:
            return run_block(*s.block, false);
        case PlKind::Raise:
            return run_raise(s);
        case PlKind::RaiseAppError:
            return run_app_error(s);
        case PlKind::Open:
            return run_open(s);
        case PlKind::Fetch:
            return run_fetch(s);
        case PlKind::Close: {
            if (const Status closed = close_named_cursor(rt_.engine(), s.cursor); !closed) {
                return failure(closed.error(), "24000");
            }
            return PlFlow::normal();
        }
        case PlKind::Commit:
            return run_transaction_word(true);
        case PlKind::Rollback:
            return run_transaction_word(false);
    }
    return PlFlow::normal();
}

}  // namespace kivdb
