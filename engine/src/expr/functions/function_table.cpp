// The list of function families and the name lookup over their rows.
#include "expr/functions/function_table.h"

#include <array>

#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using FamilyRows = std::span<const FunctionDef> (*)();

// Every family, in the order in which its rows are searched.
constexpr std::array kFamilies = {
    &conditional_functions,
    &type_functions,
    &interval_functions,
    &string_functions,
    &math_functions,
    &rounding_functions,
    &datetime_functions,
    &zone_functions,
    &to_char_functions,
    &array_functions,
    &regex_functions,
    &vector_functions,
    &random_functions,
    &analytic_functions,
    &sequence_functions,
    &signature_functions,
    &digest_functions,
    &cipher_functions,
    &json_functions,
    &json_containment_functions,
    &text_search_functions,
    &matrix_functions,
    &cluster_functions,
    &model_functions,
    &catalog_functions,
    &server_value_functions,
    &session_signal_functions,
    &session_info_functions,
};

// Built-in functions live in pg_catalog: "pg_catalog.name(...)" calls "name(...)".
std::string_view without_catalog_schema(std::string_view upper_name) {
    // Expects upper case: "PG_CATALOG.ABS" becomes "ABS". Other schema prefixes stay, so such a
    // name matches only a row spelled with it.
    constexpr std::string_view kPrefix = "PG_CATALOG.";
    return upper_name.starts_with(kPrefix) ? upper_name.substr(kPrefix.size()) : upper_name;
}

// A prefix form takes one quoted literal after its name, and at most unit words after that
// (INTERVAL '1' DAY): an operator after the literal makes the text arithmetic instead.
bool is_prefix_literal(std::string_view upper_text, std::string_view name) {
    if (!upper_text.starts_with(name)) return false;
    // A row name may itself end in the opening quote. That quote is then left in `rest`, so the
    // literal is read from its start in both spellings.
    std::string_view rest = trim_start(upper_text.substr(name.size() - (name.back() == '\'' ? 1 : 0)));
    const QuotedRun run = quoted_run(rest, 0);
    // Without a closed literal there is nothing to check after it, so the name alone decides and
    // the implementation receives the text.
    if (rest.empty() || rest.front() != '\'' || !run.closed) return true;
    // INTERVAL '1' DAY passes, but INTERVAL '1' DAY + X stops at the plus sign and is no match.
    for (const char c : rest.substr(run.end)) {
        if (!is_ascii_alpha(c) && c != ' ' && c != '_') return false;
    }
    return true;
}

bool form_matches(const FunctionDef& def, std::string_view upper_text,
                  std::string_view call_name) {
    switch (def.form) {
        // An empty call_name never matches a Call row. Bare and Prefix rows compare the whole
        // text, from which no schema prefix was removed.
        case FunctionForm::Call: return !call_name.empty() && def.name == call_name;
        case FunctionForm::Bare: return def.name == upper_text;
        case FunctionForm::Prefix: return is_prefix_literal(upper_text, def.name);
    }
    return false;
}

}  // namespace

std::string CallArgs::value(std::size_t i) const {
    // Values computed beforehand win. A lazy argument is evaluated again on each request, so an
    // implementation that needs it twice should keep the result. With neither a value nor a
    // compiled node, the result is NULL.
    if (i < values_.size()) return values_[i];
    if (i < call_.kids.size() && call_.kids[i]) return expr::eval_node(*call_.kids[i], env_);
    return null_text();
}

const FunctionDef* find_function(std::string_view upper_text, std::string_view call_name,
                                 bool after_operators) {
    call_name = without_catalog_schema(call_name);
    for (const FamilyRows family : kFamilies) {
        for (const FunctionDef& def : family()) {
            // Each row belongs to exactly one of the two passes, chosen by its flag. Within a pass
            // the first match wins, so family order decides between rows that both match.
            const bool late = (def.flags & kFnAfterOperators) != 0;
            if (late != after_operators) continue;
            if (form_matches(def, upper_text, call_name)) return &def;
        }
    }
    return nullptr;
}

const FunctionDef* typed_function(std::string_view upper_name) {
    upper_name = without_catalog_schema(upper_name);
    const auto typed_row = [&](std::span<const FunctionDef> rows) -> const FunctionDef* {
        for (const FunctionDef& def : rows) {
            // An untyped row does not end the search, so a later row of the same name can still
            // supply the type.
            if (def.name == upper_name && def.type.stated()) return &def;
        }
        return nullptr;
    };
    for (const FamilyRows family : kFamilies) {
        if (const FunctionDef* def = typed_row(family())) return def;
    }
    // Aggregates come last, so a typed row in a family takes precedence over an aggregate of the
    // same name.
    return typed_row(aggregate_functions());
}

void for_each_builtin_function(const std::function<void(const FunctionDef&)>& visit) {
    // Nothing is filtered or merged: a name with several rows is visited once for each.
    for (const FamilyRows family : kFamilies) {
        for (const FunctionDef& def : family()) visit(def);
    }
}

}  // namespace kivdb
