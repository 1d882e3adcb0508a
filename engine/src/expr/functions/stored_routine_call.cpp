// Calls of stored functions and package functions in expressions: NAME(args) that no built-in
// takes. The name is resolved when the call runs, so a function created after the expression
// was compiled (and cached) is found.
#include "expr/functions/stored_routine_call.h"

#include <string>
#include <vector>

#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/value_text.h"
#include "state/stored_function_call.h"

namespace kivdb {
namespace {

std::string fn_stored_call(const CallArgs& a) {
    const std::string_view text = a.source();
    Engine* engine = a.env().engine;
    if (std::string unknown = unknown_routine_error(engine, text); !unknown.empty()) {
        return unknown;
    }
    const std::string_view name = trim(text.substr(0, text.find('(')));
    std::vector<std::string> values;
    values.reserve(a.count());
    for (std::size_t i = 0; i < a.count(); ++i) values.push_back(a.value(i));
    return call_stored_function(*engine, name, values);
}

constexpr FunctionDef kStoredCall{"", 0, kVariadic, kFnVolatile, FunctionForm::Call,
                                  fn_stored_call};

}  // namespace

const FunctionDef& stored_routine_call_def() { return kStoredCall; }

std::string unknown_routine_error(const Engine* engine, std::string_view text) {
    const std::string_view name = trim(text.substr(0, text.find('(')));
    if (engine != nullptr && is_stored_routine_name(*engine, name)) return {};
    return make_error_text("column or expression '" + std::string(text) + "' does not exist");
}

}  // namespace kivdb
