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

// The end of the double-quoted name part opening at `start` (a doubled quote inside is one).
std::optional<std::size_t> quoted_part_end(std::string_view text, std::size_t start) {
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        if (i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::nullopt;
}

// The end of the name that opens `text`, or nothing when no name opens it.
std::optional<std::size_t> routine_name_end(std::string_view text) {
    std::size_t i = 0;
    while (true) {
        const std::size_t part = i;
        if (i < text.size() && text[i] == '"') {
            const auto end = quoted_part_end(text, i);
            if (!end || *end == i + 2) return std::nullopt;  // "" names nothing
            i = *end;
        } else {
            while (i < text.size() && is_word_byte(text[i])) ++i;
        }
        if (i == part) return std::nullopt;
        if (i >= text.size() || text[i] != '.') return i;
        ++i;
    }
}

// The routine name a call's text starts with, as written.
std::string_view called_name(std::string_view text) {
    const auto open = stored_call_open(text);
    return trim(text.substr(0, open.value_or(text.find('('))));
}

std::string fn_stored_call(const CallArgs& a) {
    const std::string_view text = a.source();
    Engine* engine = a.env().engine;
    if (std::string unknown = unknown_routine_error(engine, text); !unknown.empty()) {
        return unknown;
    }
    const std::string_view name = called_name(text);
    std::vector<std::string> values;
    values.reserve(a.count());
    for (std::size_t i = 0; i < a.count(); ++i) values.push_back(a.value(i));
    return call_stored_function(*engine, name, values);
}

constexpr FunctionDef kStoredCall{"", 0, kVariadic, kFnVolatile, FunctionForm::Call,
                                  fn_stored_call};

}  // namespace

const FunctionDef& stored_routine_call_def() { return kStoredCall; }

std::optional<std::size_t> stored_call_open(std::string_view text) {
    const auto name_end = routine_name_end(text);
    if (!name_end) return std::nullopt;
    std::size_t open = *name_end;
    while (open < text.size() && text[open] == ' ') ++open;
    if (open >= text.size() || text[open] != '(') return std::nullopt;
    const auto close = find_matching_paren_from(text, open);
    if (!close || *close != text.size() - 1) return std::nullopt;
    return open;
}

std::string unknown_routine_error(const Engine* engine, std::string_view text) {
    const std::string_view name = called_name(text);
    if (engine != nullptr && is_stored_routine_name(*engine, name)) return {};
    return make_error_text("column or expression '" + std::string(text) + "' does not exist");
}

}  // namespace kivdb
