// Running stored routines: CALL, calls from procedural code (with OUT and IN OUT parameters
// copied back) and function calls from expressions, stand-alone or package members.
//
// Every call runs the parsed body it found when it started, with a fresh set of variables
// holding only its parameters (and, for a package member, the package's state). Calls nest up
// to kMaxCallDepth; one more fails with "stack depth limit exceeded".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "plsql/pl_runtime.h"
#include "plsql/routine_catalog.h"

namespace kivdb {

class Engine;

inline constexpr int kMaxCallDepth = 40;

// A routine found by name, with the package it belongs to (empty for a stand-alone routine)
// or, for a subprogram declared in a block, the frame it was declared in.
struct RoutineRef {
    RoutinePtr routine;
    std::string package;
    LocalFramePtr frame;
};

// The routine `name` (any case) stands for: "pkg.member", a subprogram declared in a block
// around the running code, a member of the package whose code is running (unqualified), or a
// stand-alone routine.
std::optional<RoutineRef> find_routine(const Engine& engine, std::string_view name);

// Puts `frame` on the engine's local frames for the guard's lifetime: the subprograms a block
// declares, the frame a local subprogram was declared in, or null (no locals in sight) for a
// stored routine or a new anonymous block.
class LocalFrameGuard {
  public:
    LocalFrameGuard(Engine& engine, LocalFramePtr frame);
    ~LocalFrameGuard();
    LocalFrameGuard(const LocalFrameGuard&) = delete;
    LocalFrameGuard& operator=(const LocalFrameGuard&) = delete;

  private:
    Engine& engine_;
};

// A call written as text: `name`, `name(args)` or `pkg.name(args)`, nothing after.
struct CallText {
    std::string name;                // as written
    std::vector<std::string> args;   // argument texts, trimmed
    bool unmatched = false;          // "(" without its ")"
};
std::optional<CallText> parse_call_text(std::string_view text);

struct CallOutcome {
    std::optional<PlRaised> error;
    PlValue value;                // a function's result
    std::vector<PlValue> finals;  // the parameters' last values, in order
};

// "{what} expects {n} argument(s), got {given}" ("{required}-{n}" when trailing parameters
// have defaults), or nullopt when `given` fits the parameters.
std::optional<std::string> arity_error(const std::string& what,
                                       const std::vector<RoutineParam>& params,
                                       std::size_t given);

// Checks the argument count against the routine's parameters: the error text when it does
// not fit, with the messages of its kind of call.
std::optional<std::string> check_arity(const RoutineRef& ref, std::size_t given);

// Runs the routine with argument values (missing trailing ones take their DEFAULT, evaluated).
CallOutcome run_routine(Engine& engine, const RoutineRef& ref, std::vector<PlValue> args);

// A call written as a statement (CALL, or a bare package member call): the arguments are
// evaluated once, in a scope of their own. Answers "CALL" for a stand-alone procedure, the tag
// "pkg.member" for a package procedure and a one-row result for a package function.
QueryResult run_call_statement(Engine& engine, const RoutineRef& ref,
                               const std::vector<std::string>& args);

// The procedural call statement `p(a, b)`: evaluates the arguments in the caller's runtime,
// runs p and copies OUT and IN OUT values back into the variables passed. The exception the
// call ends with, or nullopt.
std::optional<PlRaised> run_procedural_call(PlRuntime& caller, const CallText& call,
                                            const RoutineRef& ref);

}  // namespace kivdb
