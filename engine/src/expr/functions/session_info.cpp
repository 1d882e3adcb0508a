// Session information functions: the engine's current user and schema, which serve every
// connection alike, and the database the session connected to.
#include "expr/functions/function_table.h"
#include "expr/value_text.h"
#include "schema/databases.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// Four rows below (CURRENT_USER, SESSION_USER, CURRENT_ROLE and USER) point here, so these names
// cannot give different answers.
std::string fn_current_user(const CallArgs& a) { return a.env().engine->current_user; }
// Goes through session_database rather than an engine field, because the answer belongs to the
// session; CURRENT_CATALOG shares it.
std::string fn_current_database(const CallArgs& a) { return session_database(*a.env().engine); }
std::string fn_current_schema(const CallArgs& a) { return a.env().engine->current_schema; }

// The functions above dereference the engine without a null test, so a row that calls one of them
// must carry this flag.
constexpr std::uint8_t kFlags = kFnNeedsEngine;

// CURRENT_SCHEMA needs two rows because a row holds one form: Call serves CURRENT_SCHEMA(), Bare
// the name alone.
constexpr FunctionDef kRows[] = {
    {"CURRENT_USER", 0, 0, kFlags, FunctionForm::Bare, &fn_current_user, returns("", "name")},
    {"SESSION_USER", 0, 0, kFlags, FunctionForm::Bare, &fn_current_user, returns("", "name")},
    {"CURRENT_ROLE", 0, 0, kFlags, FunctionForm::Bare, &fn_current_user, returns("", "name")},
    {"USER", 0, 0, kFlags, FunctionForm::Bare, &fn_current_user, returns("", "name")},
    {"CURRENT_DATABASE", 0, 0, kFlags, FunctionForm::Call, &fn_current_database,
     returns("", "name")},
    {"CURRENT_CATALOG", 0, 0, kFlags, FunctionForm::Bare, &fn_current_database,
     returns("", "name")},
    {"CURRENT_SCHEMA", 0, 0, kFlags, FunctionForm::Call, &fn_current_schema, returns("", "name")},
    {"CURRENT_SCHEMA", 0, 0, kFlags, FunctionForm::Bare, &fn_current_schema, returns("", "name")},
};

}  // namespace

std::span<const FunctionDef> session_info_functions() { return kRows; }

}  // namespace kivdb
