// The INTERVAL literal: INTERVAL '2 hours' as the interval value text of its fields.
#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/datetime_core.h"
#include "expr/functions/function_table.h"

namespace kivdb {
namespace {

// The quoted text after the word, its doubled quotes read as one; a field word after it
// (INTERVAL '3' DAY) names the unit of a bare number.
std::string fn_interval_literal(const CallArgs& args) {
    const std::string_view rest = trim(args.source().substr(8));
    const std::size_t close = rest.rfind('\'');
    if (close == std::string_view::npos) return interval_literal_text(rest);
    const std::optional<std::string> literal = read_quoted_literal(rest.substr(0, close + 1));
    if (!literal) return interval_literal_text(rest);
    const std::string_view field = trim(rest.substr(close + 1));
    return interval_literal_text(field.empty() ? *literal : *literal + " " + std::string(field));
}

// Everything after the word is the literal: an expression that begins with INTERVAL is
// never arithmetic at its top level.
constexpr FunctionDef kRows[] = {
    {"INTERVAL ", 0, 0, 0, FunctionForm::Prefix, &fn_interval_literal, returns("text", "interval")},
    {"INTERVAL'", 0, 0, 0, FunctionForm::Prefix, &fn_interval_literal, returns("text", "interval")},
};

}  // namespace

std::span<const FunctionDef> interval_functions() { return kRows; }

}  // namespace kivdb
