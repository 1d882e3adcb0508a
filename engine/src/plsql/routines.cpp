// Functions and procedures: CREATE, DROP and the CALL statement. The write-ahead stage logs
// each statement once; the handlers only change the catalog.
#include <string>

#include "core/quoting.h"
#include "core/text_util.h"
#include "plsql/package_state.h"
#include "plsql/pl_parser.h"
#include "plsql/plsql_handlers.h"
#include "plsql/routine_calls.h"
#include "plsql/routine_definition.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// Handles the text of CREATE, DROP and CALL for stored routines against one catalog map,
// engine.plsql.routines, keyed by routine name. Functions and procedures share that map, so a name
// belongs to one or the other, and the is_function flag of the entry tells which. Creating and
// dropping change the map; CALL resolves a name to a routine and hands it to run_call_statement().
// Failures come back as error results with an SQLSTATE.
std::string_view kind_word(bool is_function) { return is_function ? "function" : "procedure"; }

}  // namespace

QueryResult create_routine(Engine& engine, std::string_view text, bool is_function) {
    bool or_replace = false;
    Result<StoredRoutine> routine = parse_create_routine(text, is_function, or_replace);
    if (!routine) {
        return QueryResult::error(routine.error(), plsql_parse_sqlstate(routine.error()));
    }
    auto& routines = engine.plsql.routines;
    // The check ignores the kind: a function blocks a procedure of the same name, and with OR
    // REPLACE it gives way to it.
    if (!or_replace && routines.count(routine->name) != 0) {
        const std::string kind = is_function ? "Function" : "Procedure";
        return QueryResult::error(kind + " '" + routine->name + "' already exists", "42723");
    }
    // Copied first because the next line moves the routine away, and its name with it.
    const std::string name = routine->name;
    // A new object is stored rather than the old one changed, so whoever still holds the old
    // shared pointer keeps the old definition.
    routines[name] = std::make_shared<const StoredRoutine>(std::move(*routine));
    return QueryResult::command(is_function ? "CREATE FUNCTION" : "CREATE PROCEDURE");
}

QueryResult drop_routine(Engine& engine, std::string_view text, bool is_function) {
    // 13 and 14 are the lengths of "DROP FUNCTION" and "DROP PROCEDURE", so the text must begin
    // with exactly those words, one space between them.
    std::string_view rest = trim(text.substr(is_function ? 13 : 14));
    const bool if_exists = istarts_with_ascii(rest, "IF EXISTS ");
    if (if_exists) rest = trim(rest.substr(10));
    const std::string name = routine_key(rest.substr(0, routine_name_end(rest)));
    const std::string kind(kind_word(is_function));
    if (name.empty()) return QueryResult::error("Missing " + kind + " name", "42601");
    const QueryResult done = QueryResult::command(is_function ? "DROP FUNCTION" : "DROP PROCEDURE");
    auto& routines = engine.plsql.routines;
    const auto it = routines.find(name);
    if (it == routines.end()) {
        if (if_exists) return done;
        return QueryResult::error(kind + " '" + name + "' does not exist", "42883");
    }
    // IF EXISTS does not excuse this: the name exists, only as the other kind.
    if (it->second->is_function != is_function) {
        return QueryResult::error(
            "'" + name + "' is a " + std::string(kind_word(!is_function)) + ", not a " + kind,
            "42809");
    }
    routines.erase(it);
    return done;
}

QueryResult parse_call(Engine& engine, std::string_view text) {
    const std::optional<CallText> call = parse_call_text(trim(text).substr(5));
    if (call && call->unmatched)
        return QueryResult::error("Unmatched parenthesis in CALL", "42601");
    if (!call) return QueryResult::error("syntax error in CALL", "42601");
    // A dotted name is looked up as a package member only, with no fall back to the standalone
    // routines.
    if (read_sql_name_parts(call->name).size() > 1) {
        Result<RoutineRef> member = resolve_package_member(engine, call->name);
        if (!member) return QueryResult::error(member.error(), "42883");
        return run_call_statement(engine, *member, call->args);
    }
    const std::optional<RoutineRef> ref = find_routine(engine, call->name);
    if (!ref) {
        return QueryResult::error("procedure '" + routine_key(call->name) + "' does not exist",
                                  "42883");
    }
    // Only a standalone function is refused; one found inside a package goes on and runs.
    if (ref->routine->is_function && ref->package.empty()) {
        return QueryResult::error(
            "'" + ref->routine->name + "' is a function — use it in a SELECT, not CALL", "42809");
    }
    return run_call_statement(engine, *ref, call->args);
}

}  // namespace kivdb
