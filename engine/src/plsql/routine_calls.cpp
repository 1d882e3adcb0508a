// Running stored routines: binding, the body run, the result and the OUT values.
#include "plsql/routine_calls.h"

#include <string>

#include "core/error_fields.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "expr/value_text.h"
#include "plsql/dbms_sql.h"
#include "plsql/package_state.h"
#include "plsql/pl_exceptions.h"
#include "plsql/pl_expression.h"
#include "plsql/pl_interpreter.h"
#include "plsql/pl_tokens.h"
#include "plsql/plsql_handlers.h"
#include "plsql/routine_definition.h"
#include "plsql/text_variables.h"
#include "plsql/trigger_variables.h"
#include "state/engine.h"
#include "state/stored_function_call.h"

namespace kivdb {
namespace {

// Finds stored, packaged and local routines by name and runs them. Statement calls, calls from a
// running body and calls from SQL expressions each have an entry point that checks the argument
// count, obtains the values and hands them to run_routine. That function sets up a fresh runtime,
// binds the parameters, runs the body and returns a result or error together with the final
// parameter values. Nested calls share the call depth, the running packages and the local frames
// in the engine's catalog, and guard objects restore these on every way out.
bool is_word(const std::vector<PlToken>& tokens, std::size_t i) {
    return i < tokens.size() && tokens[i].kind == PlTokenKind::Word;
}

// A word or a double-quoted name.
bool is_name(const std::vector<PlToken>& tokens, std::size_t i) {
    return is_word(tokens, i) || (i < tokens.size() && tokens[i].kind == PlTokenKind::QuotedName);
}

bool is_symbol(const std::vector<PlToken>& tokens, std::size_t i, std::string_view symbol) {
    // A semicolon has a token kind of its own, so asking for ";" here is always false.
    return i < tokens.size() && tokens[i].kind == PlTokenKind::Symbol && tokens[i].upper == symbol;
}

std::string display_name(const RoutineRef& ref) {
    return ref.package.empty() ? ref.routine->name : ref.package + "." + ref.routine->name;
}

// The number of leading parameters without a DEFAULT.
std::size_t required_count(const std::vector<RoutineParam>& params) {
    // Counting stops at the first DEFAULT: for (a, b DEFAULT 1, c) the answer is 1, and
    // bind_parameters gives an omitted c NULL.
    std::size_t required = 0;
    while (required < params.size() && !params[required].default_text) ++required;
    return required;
}

// The subprogram `lower` declared in a block around the running code, innermost first.
std::optional<RoutineRef> find_local(const PlCatalog& catalog, const std::string& lower) {
    if (catalog.local_frames.empty()) return std::nullopt;
    // Only the newest frame and its parents are searched. A call to a routine that is not local
    // pushes a null frame, which ends this loop at once and so hides the caller's local
    // subprograms from the callee.
    for (LocalFramePtr frame = catalog.local_frames.back(); frame; frame = frame->parent) {
        const auto found = frame->routines.find(lower);
        // The frame that declares the routine travels with it, so that run_routine can make the
        // variables of that block visible to the body.
        if (found != frame->routines.end()) return RoutineRef{found->second, {}, frame};
    }
    return std::nullopt;
}

// Keeps the call depth for the length of one call.
class DepthGuard {
  public:
    explicit DepthGuard(Engine& engine) : catalog_(engine.plsql) { ++catalog_.call_depth; }
    ~DepthGuard() { --catalog_.call_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    PlCatalog& catalog_;
};

// Keeps the running package for the length of one member call.
class PackageGuard {
  public:
    PackageGuard(Engine& engine, const std::string& package)
        : catalog_(engine.plsql), active_(!package.empty()) {
        // A call without a package pushes nothing, so the caller's package stays on top and a
        // local subprogram of a member still finds the other members. active_ makes the destructor
        // pop only what was pushed here.
        if (active_) catalog_.running_packages.push_back(package);
    }
    ~PackageGuard() {
        if (active_) catalog_.running_packages.pop_back();
    }
    PackageGuard(const PackageGuard&) = delete;
    PackageGuard& operator=(const PackageGuard&) = delete;

  private:
    PlCatalog& catalog_;
    bool active_;
};

// Binds the parameters: given values first, then DEFAULTs evaluated in the callee's scope,
// then NULL.
std::optional<PlRaised> bind_parameters(PlRuntime& runtime, const StoredRoutine& routine,
                                        std::vector<PlValue> args) {
    for (std::size_t i = 0; i < routine.params.size(); ++i) {
        const RoutineParam& param = routine.params[i];
        PlValue value;
        // An argument that was passed wins even when it is NULL; the DEFAULT applies only to
        // positions beyond the given list.
        if (i < args.size()) {
            value = std::move(args[i]);
        } else if (param.default_text) {
            // Earlier parameters are already declared at this point, so a DEFAULT may refer to
            // them.
            std::optional<PlValue> evaluated = PlExpr(*param.default_text).eval(runtime);
            if (!evaluated) return runtime.take_error();
            value = std::move(*evaluated);
        }
        const std::string type = without_modifier(param.type);
        std::optional<PlValue> converted = runtime.convert_to(type, std::move(value));
        // Binding stops at the first failure, which leaves this parameter and the ones after it
        // undeclared.
        if (!converted) return runtime.take_error();
        declare_typed(runtime.variables(), param.name, type, std::move(*converted));
    }
    return std::nullopt;
}

// The body's outcome as a call's: RETURN gives the value, an exception the error.
void take_flow(CallOutcome& outcome, PlFlow flow) {
    // A body that ends without RETURN sets neither field. The flow's contents are moved out, so
    // anything else needed from it must be read before this call.
    if (flow.kind == PlFlow::Kind::Exception) {
        outcome.error = std::move(flow.raised);
    } else if (flow.kind == PlFlow::Kind::Return && flow.value) {
        outcome.value = std::move(*flow.value);
    }
}

}  // namespace

LocalFrameGuard::LocalFrameGuard(Engine& engine, LocalFramePtr frame) : engine_(engine) {
    // The frame is pushed even when it is null, which keeps the destructor's pop balanced and
    // marks a callee that has no enclosing block.
    engine_.plsql.local_frames.push_back(std::move(frame));
}

LocalFrameGuard::~LocalFrameGuard() { engine_.plsql.local_frames.pop_back(); }

std::optional<RoutineRef> find_routine(const Engine& engine, std::string_view name) {
    const std::string lower = routine_key(name);
    const PlCatalog& catalog = engine.plsql;
    if (read_sql_name_parts(trim(name)).size() > 1) {
        // A dotted name is looked up only as a package member and never falls back to the other
        // catalogs. The reason for a failure is dropped here; call_stored_function resolves the
        // name again to obtain it.
        Result<RoutineRef> member = resolve_package_member(engine, lower);
        if (!member) return std::nullopt;
        return std::move(*member);
    }
    // For a plain name the nearest declaration wins: first a local subprogram, then a member of
    // the running package, then a stored routine.
    if (std::optional<RoutineRef> local = find_local(catalog, lower)) return local;
    if (!catalog.running_packages.empty()) {
        const std::string& running = catalog.running_packages.back();
        const auto package = catalog.packages.find(running);
        if (package != catalog.packages.end()) {
            const auto member = package->second.members.find(lower);
            if (member != package->second.members.end()) {
                // The package is filled in although the caller did not write it, so the call
                // enters the package state and reports arity errors as any member call does.
                return RoutineRef{member->second, running, nullptr};
            }
        }
    }
    const auto routine = catalog.routines.find(lower);
    if (routine == catalog.routines.end()) return std::nullopt;
    return RoutineRef{routine->second, {}, nullptr};
}

std::optional<CallText> parse_call_text(std::string_view text) {
    const std::string_view t = trim(strip_trailing_semicolons(trim(text)));
    const std::vector<PlToken> tokens = tokenize_plsql(t);
    if (!is_name(tokens, 0)) return std::nullopt;
    std::size_t i = 1;
    // "pkg.proc(1)" has its name in tokens 0 to 2, so i becomes 3 and must then be the opening
    // parenthesis.
    if (is_symbol(tokens, 1, ".") && is_name(tokens, 2)) i = 3;
    CallText call;
    // Copied from the source and not from the tokens, so that quotes and letter case survive.
    call.name = std::string(t.substr(0, tokens[i - 1].end));
    // A name without parentheses is a call with no arguments.
    if (i == tokens.size()) return call;
    if (!is_symbol(tokens, i, "(")) return std::nullopt;
    const std::size_t open = tokens[i].begin;
    const std::optional<std::size_t> close = find_matching_paren_from(t, open);
    if (!close) {
        // Reported through a flag instead of nullopt, so the caller can tell a call with a missing
        // parenthesis from text that is no call at all.
        call.unmatched = true;
        return call;
    }
    // Anything after the closing parenthesis, as in "f(1) + 2", means the text is not a plain
    // call.
    if (!trim(t.substr(*close + 1)).empty()) return std::nullopt;
    const std::string_view inside = t.substr(open + 1, *close - open - 1);
    // Both "f()" and "f( )" leave args empty, so no blank piece is counted as an argument.
    if (!trim(inside).empty()) {
        for (std::string_view piece : split_top_level_commas(inside)) {
            call.args.emplace_back(trim(piece));
        }
    }
    return call;
}

std::optional<std::string> arity_error(const std::string& what,
                                       const std::vector<RoutineParam>& params, std::size_t given) {
    const std::size_t total = params.size();
    const std::size_t required = required_count(params);
    if (given >= required && given <= total) return std::nullopt;
    // Three parameters of which the last has a DEFAULT read as "2-3"; without DEFAULTs the text is
    // just "3".
    const std::string range = required == total
                                  ? std::to_string(total)
                                  : std::to_string(required) + "-" + std::to_string(total);
    return what + " expects " + range + " argument(s), got " + std::to_string(given);
}

std::optional<std::string> check_arity(const RoutineRef& ref, std::size_t given) {
    const StoredRoutine& r = *ref.routine;
    const std::size_t total = r.params.size();
    const std::size_t required = required_count(r.params);
    if (given >= required && given <= total) return std::nullopt;
    const std::string got = ", got " + std::to_string(given);
    // Members show the range even when both ends are equal, for example "1-1".
    if (!ref.package.empty()) {
        return display_name(ref) + " expects " + std::to_string(required) + "-" +
               std::to_string(total) + " argument(s)" + got;
    }
    if (!r.is_function) {
        return "procedure '" + r.name + "' expects " + std::to_string(total) + " argument(s)" + got;
    }
    // For f(a, b DEFAULT 1), three arguments give "at most 2" and none gives "at least 1".
    const bool too_many = given > total;
    return "function '" + r.name + "' expects " + (too_many ? "at most " : "at least ") +
           std::to_string(too_many ? total : required) + " argument(s)" + got;
}

CallOutcome run_routine(Engine& engine, const RoutineRef& ref, std::vector<PlValue> args) {
    CallOutcome outcome;
    // Tested before the guards are made, so a refused call leaves the shared stacks untouched.
    // Without a limit, endless recursion in a body would exhaust the native stack.
    if (engine.plsql.call_depth >= kMaxCallDepth) {
        outcome.error = PlRaised{"stack depth limit exceeded", "54001"};
        return outcome;
    }
    const DepthGuard depth(engine);
    const PackageGuard package(engine, ref.package);
    const LocalFrameGuard frame(engine, ref.frame);
    const RoutinePtr routine = ref.routine;  // the version this call runs
    PlRuntime runtime(engine);
    runtime.set_oracle_rules(routine->oracle_body);
    if (ref.frame) runtime.variables().set_outer(ref.frame->variables, ref.frame->visible_scopes);
    if (!ref.package.empty()) {
        // A failure returns before any parameter is bound, so finals stays empty. Callers must
        // check the error before they index finals.
        if (auto failed = enter_package_state(engine, ref.package, runtime)) {
            outcome.error = std::move(failed);
            return outcome;
        }
    }
    // Parameters get a scope above the package's variables. They hide a package variable of the
    // same name, and popping this scope at the end removes them before the package state is left.
    runtime.variables().push_scope();
    outcome.error = bind_parameters(runtime, *routine, std::move(args));
    if (!outcome.error) {
        // These names exist from the start, so the body can read them before any exception or
        // query has set them.
        runtime.variables().declare("sqlcode", PlValue::integer(0));
        runtime.variables().declare("sqlerrm", PlValue::text(std::string(kNormalCompletion)));
        runtime.variables().declare(PlRuntime::kFoundVariable, PlValue::boolean(false));
        TriggerRow* trigger_row = take_trigger_row(engine, *routine);
        // The starting values are kept so that finish_trigger_row can be given them beside the row
        // once the body has run.
        const std::vector<PlValue> declared_new =
            trigger_row ? declare_trigger_variables(runtime, *trigger_row) : std::vector<PlValue>{};
        PlInterpreter interpreter(runtime);
        interpreter.note_parameter_types(routine->params);
        PlFlow flow = interpreter.run_block(*routine->block, true);
        // Read now because take_flow moves the value out of flow on the next step.
        const bool returned_null =
            flow.kind == PlFlow::Kind::Return && flow.value && flow.value->is_null();
        take_flow(outcome, std::move(flow));
        // Procedures have no result to convert, and a trigger function's outcome is settled by
        // finish_trigger_row instead.
        if (!outcome.error && routine->is_function && !trigger_row) {
            // The result is converted to the declared return type, as an assignment is.
            std::optional<PlValue> converted = runtime.convert_to(
                without_modifier(routine->return_type), std::move(outcome.value));
            if (!converted) outcome.error = runtime.take_error();
            if (converted) outcome.value = std::move(*converted);
        }
        if (trigger_row && !outcome.error) {
            outcome.error = finish_trigger_row(runtime, *trigger_row, declared_new, returned_null);
        }
    }
    // Runs after a failed body too. Entries follow the parameter order, so finals[i] belongs to
    // params[i], and they must be copied before the scope that holds them is popped.
    for (const RoutineParam& param : routine->params) {
        const PlValue* final_value = runtime.variables().find(param.name);
        outcome.finals.push_back(final_value ? *final_value : PlValue::null());
    }
    runtime.variables().pop_scope();
    if (!ref.package.empty()) leave_package_state(engine, ref.package, runtime);
    return outcome;
}

std::optional<PlRaised> run_procedural_call(PlRuntime& caller, const CallText& call,
                                            const RoutineRef& ref) {
    // Only functions outside a package are refused; a package function may be called this way, and
    // its result is discarded.
    if (ref.routine->is_function && ref.package.empty()) {
        return PlRaised{"'" + ref.routine->name + "' is a function — use it in a SELECT, not CALL",
                        "42809"};
    }
    if (auto wrong = check_arity(ref, call.args.size())) return PlRaised{*wrong, "42883"};
    std::vector<PlValue> values;
    for (const std::string& arg : call.args) {
        // Arguments are evaluated among the caller's variables, including those for OUT
        // parameters, whose current value is passed in.
        std::optional<PlValue> value = PlExpr(arg).eval(caller);
        if (!value) return caller.take_error();
        values.push_back(std::move(*value));
    }
    CallOutcome outcome = run_routine(caller.engine(), ref, std::move(values));
    // Returning here skips the copy back, so a failed call leaves the caller's OUT variables as
    // they were.
    if (outcome.error) return outcome.error;
    const std::vector<RoutineParam>& params = ref.routine->params;
    for (std::size_t i = 0; i < call.args.size() && i < params.size(); ++i) {
        if (params[i].mode == ParamMode::In) continue;
        const std::string target = to_lower_ascii(call.args[i]);
        // Only an argument that is itself the name of a visible variable receives a value. For
        // p(x, y + 1) with two OUT parameters, x is set from finals[0], and "y + 1" matches no
        // variable and is skipped.
        if (caller.variables().find(target) != nullptr) {
            caller.variables().assign(target, std::move(outcome.finals[i]));
        }
    }
    return std::nullopt;
}

QueryResult run_call_statement(Engine& engine, const RoutineRef& ref,
                               const std::vector<std::string>& args) {
    if (auto wrong = check_arity(ref, args.size())) return QueryResult::error(*wrong, "42883");
    std::vector<PlValue> values;
    // This runtime is separate from the one the routine will use and starts without any declared
    // variable, so arguments cannot refer to variables of a running body.
    PlRuntime runtime(engine);
    for (const std::string& arg : args) {
        std::optional<PlValue> value = PlExpr(arg).eval(runtime);
        if (!value) {
            const PlRaised failed = runtime.take_error();
            return QueryResult::error(failed.message, failed.sqlstate);
        }
        values.push_back(std::move(*value));
    }
    CallOutcome outcome = run_routine(engine, ref, std::move(values));
    if (outcome.error) return raised_result(*outcome.error);
    // A routine outside a package answers with the bare command tag; final OUT values are not part
    // of this result.
    if (ref.package.empty()) return QueryResult::command("CALL");
    const std::string label = display_name(ref);
    if (!ref.routine->is_function) return QueryResult::command(label);
    return QueryResult::single_text(label, outcome.value.render());
}

namespace {

// A dotted name whose package is stored: calling it is the package's business, and so is the
// wording of its failure (no body yet, no such member).
bool names_stored_package(const Engine& engine, std::string_view name) {
    // Only the part before the first dot is tested, so "Pkg.f" asks for the package "pkg" whether
    // or not it has a member f.
    const std::string lower = to_lower_ascii(trim(name));
    const std::size_t dot = lower.find('.');
    return dot != std::string::npos && is_package_name(engine, trim(lower.substr(0, dot)));
}

}  // namespace

bool is_stored_routine_name(const Engine& engine, std::string_view name) {
    return is_dbms_sql_function(name) || find_routine(engine, name).has_value() ||
           names_stored_package(engine, name);
}

std::string call_stored_function(Engine& engine, std::string_view name,
                                 std::span<const std::string> values) {
    if (is_dbms_sql_function(name)) {
        std::vector<PlValue> args;
        for (const std::string& v : values) args.push_back(PlValue::from_cell(v));
        const QueryResult result = run_dbms_sql(engine, name, std::move(args), name);
        // Failures of this function travel as marked error text in the returned string, since it
        // has no other channel for them.
        if (!result.ok) return make_error_text(result.message);
        return result.rows.front().front();
    }
    const std::optional<RoutineRef> ref = find_routine(engine, name);
    // This check comes before the general message so that a missing member or body is reported in
    // the package's own words.
    if (!ref && names_stored_package(engine, name)) {
        return make_error_text(resolve_package_member(engine, name).error());
    }
    if (!ref) return make_error_text("function " + to_lower_ascii(trim(name)) + " does not exist");
    if (!ref->routine->is_function && ref->package.empty()) {
        return make_error_text("'" + ref->routine->name + "' is a procedure, not a function");
    }
    if (auto wrong = check_arity(*ref, values.size())) return make_error_text(*wrong);
    std::vector<PlValue> args;
    args.reserve(values.size());
    // Cells holding the NULL mark become NULL and all others become text; bind_parameters then
    // converts them to the declared types.
    for (const std::string& v : values) args.push_back(PlValue::from_cell(v));
    CallOutcome outcome = run_routine(engine, *ref, std::move(args));
    // The text carries the exception's code to the statement that called the function.
    if (outcome.error && outcome.error->sqlstate.empty()) {
        return make_error_text(outcome.error->message);
    }
    if (outcome.error) {
        return make_error_text(with_sqlstate(outcome.error->message, outcome.error->sqlstate));
    }
    // A package procedure has no value, so its name is returned in place of one.
    if (!ref->routine->is_function) return display_name(*ref);
    // NULL goes back as the expression code's own mark, so that it stays distinct from an empty
    // text.
    return outcome.value.is_null() ? null_text() : outcome.value.render();
}

}  // namespace kivdb
