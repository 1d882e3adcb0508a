// The generated-column mark and the checks of a generation expression.
#include "schema/generated_columns.h"

#include <array>

#include "core/error_fields.h"
#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/eval_expr.h"
#include "expr/functions/function_table.h"
#include "expr/setting_dependence.h"
#include "expr/value_text.h"
#include "query/volatile_calls.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A generated column lives in engine.column_defaults as its expression wrapped between a fixed
// head and tail, so one map holds ordinary defaults and generated columns, and the wrapper alone
// tells them apart. The lookups by table and column rely on generated_mark_expression to recognise
// and unwrap that text. check_generation_expression judges a new expression and stops at the first
// failed test, so the order of its tests decides which message the user sees.
constexpr std::string_view kMarkHead = "GENERATED ALWAYS AS (";
constexpr std::string_view kMarkTail = ") STORED";

// Words that read the clock or the session: their answer changes between writes of one row.
constexpr std::array<std::string_view, 9> kUnstableWords = {
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOCALTIME",     "LOCALTIMESTAMP",
    "CURRENT_USER", "SESSION_USER", "CURRENT_ROLE",      "CURRENT_SCHEMA"};

bool reads_unstable_word(std::string_view upper) {
    for (std::string_view word : kUnstableWords) {
        if (find_word(upper, word)) return true;
    }
    return false;
}

// A name the function table does not know gives null and is passed over, so an unknown function is
// not reported at this step.
bool calls_aggregate(std::string_view expression) {
    for (const std::string& name : call_names(expression)) {
        const FunctionDef* def = typed_function(name);
        if (def != nullptr && (def->flags & kFnAggregate) != 0) return true;
    }
    return false;
}

// The first generated column other than `column` that the expression names.
std::optional<std::string> generated_column_named(const Engine& engine, std::size_t table,
                                                  std::size_t column, std::string_view upper) {
    const TableDef& def = engine.store().tables[table];
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (c == column || !is_generated_column(engine, table, c)) continue;
        // The column name is upper-cased because `upper` already is; the stored spelling is
        // returned so that the error message can quote it.
        if (find_word(upper, to_upper_ascii(def.columns[c].name))) return def.columns[c].name;
    }
    return std::nullopt;
}

}  // namespace

std::string generated_mark(std::string_view expression) {
    return std::string(kMarkHead) + std::string(trim(expression)) + std::string(kMarkTail);
}

std::optional<std::string_view> generated_mark_expression(std::string_view default_text) {
    if (!default_text.starts_with(kMarkHead) || !default_text.ends_with(kMarkTail)) {
        return std::nullopt;
    }
    // For "GENERATED ALWAYS AS (a + b) STORED" the head is 21 characters and the tail 8, so 34 -
    // 21 - 8 leaves the 5 of "a + b". The head ends in "(", which the tail lacks, so the two
    // cannot overlap and the length cannot wrap. The view points into `default_text` and is valid
    // only as long as that text is.
    return default_text.substr(kMarkHead.size(),
                               default_text.size() - kMarkHead.size() - kMarkTail.size());
}

std::optional<std::string> generation_expression(const Engine& engine, std::size_t table,
                                                 std::size_t column) {
    const auto entry = engine.column_defaults.find({table, column});
    if (entry == engine.column_defaults.end()) return std::nullopt;
    const std::optional<std::string_view> expression = generated_mark_expression(entry->second);
    if (!expression) return std::nullopt;
    return std::string(*expression);
}

bool is_generated_column(const Engine& engine, std::size_t table, std::size_t column) {
    return generation_expression(engine, table, column).has_value();
}

bool has_generated_columns(const Engine& engine, std::size_t table) {
    // Entries are ordered by table and then column, so the scan starts at the table's first
    // default and stops at the first entry of another table.
    for (auto entry = engine.column_defaults.lower_bound({table, 0});
         entry != engine.column_defaults.end() && entry->first.first == table; ++entry) {
        if (generated_mark_expression(entry->second)) return true;
    }
    return false;
}

std::string shown_generation_expression(std::string_view expression) {
    expression = trim(expression);
    if (is_enclosed_in_parens(expression)) return std::string(expression);
    const std::vector<std::string_view> words = split_words(expression);
    // The word count catches a spaced "a + b"; the character search catches "a+b", which is a
    // single word. So "a+b" is shown as "(a+b)", while "price" stays bare.
    const bool operation =
        words.size() > 1 || expression.find_first_of("+-*/%|<>=") != std::string_view::npos;
    return operation ? "(" + std::string(expression) + ")" : std::string(expression);
}

Status check_generation_expression(const Engine& engine, std::size_t table, std::size_t column,
                                   std::string_view expression) {
    const std::string upper = recognition_copy(expression);
    if (find_word(upper, "SELECT")) {
        return Error{"cannot use subquery in column generation expression"};
    }
    if (calls_aggregate(expression)) {
        return Error{"aggregate functions are not allowed in column generation expressions"};
    }
    if (std::optional<std::string> other = generated_column_named(engine, table, column, upper)) {
        return Error{with_detail(
            "cannot use generated column \"" + *other + "\" in column generation expression",
            "A generated column cannot reference another generated column.")};
    }
    const TableDef& def = engine.store().tables[table];
    const CompiledExpr compiled = compile_expr(expression, def);
    // An empty string from compile_error() means the expression compiled.
    if (std::string error = compiled.compile_error(); !error.empty()) {
        return Error{error_message_of(error)};
    }
    // A column an earlier release accepted over a setting-dependent cast still replays.
    const bool reads_settings = !engine.replaying_log && expression_reads_settings(expression, def);
    // Only the settings test is relaxed while the log is replayed; volatile calls and clock or
    // session words are refused then too.
    if (calls_volatile(engine, expression) || reads_unstable_word(upper) || reads_settings) {
        return Error{"generation expression is not immutable"};
    }
    return ok_status();
}

}  // namespace kivdb
