// The INTERVAL literal: INTERVAL '2 hours' as the interval value text of its fields.
#include "core/interval.h"
#include "core/text_util.h"
#include "expr/datetime_core.h"
#include "expr/functions/function_table.h"

namespace kivdb {
namespace {

std::string fn_interval_literal(const CallArgs& args) {
    const std::string_view text = args.source();
    const std::string upper = to_upper_ascii(text.substr(0, 10));
    const std::string_view literal = upper == "INTERVAL '" ? text.substr(10) : text.substr(9);
    return interval_literal_text(literal);
}

// Everything after the word is the literal: an expression that begins with INTERVAL is
// never arithmetic at its top level.
constexpr FunctionDef kRows[] = {
    {"INTERVAL ", 0, 0, 0, FunctionForm::Prefix, &fn_interval_literal},
    {"INTERVAL'", 0, 0, 0, FunctionForm::Prefix, &fn_interval_literal},
};

}  // namespace

std::span<const FunctionDef> interval_functions() { return kRows; }

}  // namespace kivdb
