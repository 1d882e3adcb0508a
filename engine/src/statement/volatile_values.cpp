// Replacing clock and random calls of a logged row statement by the values they give.
#include "statement/volatile_values.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/statement.h"
#include "core/statement_text.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "dml/insert_statement.h"
#include "expr/eval_expr.h"
#include "expr/table_expr_cache.h"
#include "expr/value_text.h"
#include "query/with_parse.h"

namespace kivdb {

namespace {

enum class CallShape : std::uint8_t {
    Parens,        // NAME()
    BareOrParens,  // NAME or NAME()
};

// How a call's value stands in the logged text, so that it means what the call did to any
// reader ('…' alone beside an interval would be interval input).
enum class PinnedForm : std::uint8_t {
    Number,        // RANDOM(): the number as it is
    TypedLiteral,  // TIMESTAMPTZ '…'
    Cast,          // '…'::UUID, for the types that have no typed literal here
};

struct VolatileCall {
    std::string_view name;  // upper case
    CallShape shape;
    bool per_row;  // gives a new value at each call: pinned only where a call makes one value
    PinnedForm form;
    std::string_view type;  // the call's type, as PostgreSQL gives it
};

constexpr std::array<VolatileCall, 11> kVolatileCalls{{
    {"NOW", CallShape::Parens, false, PinnedForm::TypedLiteral, "TIMESTAMPTZ"},
    {"CURRENT_TIMESTAMP", CallShape::BareOrParens, false, PinnedForm::TypedLiteral, "TIMESTAMPTZ"},
    {"LOCALTIMESTAMP", CallShape::BareOrParens, false, PinnedForm::TypedLiteral, "TIMESTAMP"},
    {"LOCALTIME", CallShape::BareOrParens, false, PinnedForm::TypedLiteral, "TIME"},
    {"TRANSACTION_TIMESTAMP", CallShape::Parens, false, PinnedForm::TypedLiteral, "TIMESTAMPTZ"},
    {"STATEMENT_TIMESTAMP", CallShape::Parens, false, PinnedForm::TypedLiteral, "TIMESTAMPTZ"},
    {"CLOCK_TIMESTAMP", CallShape::Parens, false, PinnedForm::TypedLiteral, "TIMESTAMPTZ"},
    {"CURRENT_DATE", CallShape::BareOrParens, false, PinnedForm::TypedLiteral, "DATE"},
    {"CURRENT_TIME", CallShape::BareOrParens, false, PinnedForm::Cast, "TIMETZ"},
    {"RANDOM", CallShape::Parens, true, PinnedForm::Number, ""},
    {"GEN_RANDOM_UUID", CallShape::Parens, true, PinnedForm::Cast, "UUID"},
}};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view keys, std::size_t at) {
    while (at < keys.size() && is_blank(keys[at])) ++at;
    return at;
}

// The end of the call of `call` that begins at `at` in the keys view, if one does.
std::optional<std::size_t> call_end(std::string_view keys, std::size_t at,
                                    const VolatileCall& call) {
    if (keys.compare(at, call.name.size(), call.name) != 0) return std::nullopt;
    if (at > 0 && (is_word_byte(keys[at - 1]) || keys[at - 1] == '.' || keys[at - 1] == '"')) {
        return std::nullopt;
    }
    const std::size_t after = at + call.name.size();
    if (after < keys.size() && (is_word_byte(keys[after]) || keys[after] == '"'))
        return std::nullopt;
    const std::size_t open = skip_blanks(keys, after);
    if (open < keys.size() && keys[open] == '(') {
        const std::size_t close = skip_blanks(keys, open + 1);
        if (close < keys.size() && keys[close] == ')') return close + 1;
        return std::nullopt;  // a call with arguments is another function
    }
    if (call.shape == CallShape::BareOrParens) return after;
    return std::nullopt;
}

std::string quoted(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// The value of one call as a literal, evaluated the way the statement would evaluate it.
std::optional<std::string> literal_of(const VolatileCall& call, TableExprCache& compiled) {
    std::string form(call.name);
    if (call.shape == CallShape::Parens) form += "()";
    const TableDef no_row;
    const std::string value = compiled.get(no_row, form).eval({}, no_row);
    if (is_error_text(value) || is_null_text(value)) return std::nullopt;
    switch (call.form) {
        case PinnedForm::Number:
            return value;
        case PinnedForm::TypedLiteral:
            return std::string(call.type) + " " + quoted(value);
        case PinnedForm::Cast:
            return quoted(value) + "::" + std::string(call.type);
    }
    return std::nullopt;
}

// A statement that writes rows, logged whole with the CTEs it reads (WITH ... INSERT).
bool is_row_statement(std::string_view keys) {
    if (starts_with(keys, "WITH")) return with_statement_writes(keys);
    return starts_with(keys, "INSERT") || starts_with(keys, "UPDATE") ||
           starts_with(keys, "DELETE") || starts_with(keys, "MERGE");
}

// INSERT ... VALUES without a query: each call in the text makes exactly one value.
bool calls_make_one_value(std::string_view keys) {
    return starts_with(keys, "INSERT") && keys.find("SELECT") == std::string_view::npos &&
           keys.find(" VALUES") != std::string_view::npos;
}

// Where the statement's own RETURNING list begins (past the keyword); npos when it has none.
std::size_t returning_list_start(std::string_view keys) {
    constexpr std::string_view kReturning = "RETURNING";
    const std::optional<std::size_t> at = find_top_level_keyword(keys, kReturning);
    return at ? *at + kReturning.size() : std::string_view::npos;
}

// Whether the call at [at, end) is a whole item of the RETURNING list that begins at `list`:
// PostgreSQL names such a column after the function ("now"), which its value must keep.
bool is_whole_returning_item(std::string_view keys, std::size_t list, std::size_t at,
                             std::size_t end) {
    if (list == std::string_view::npos || at < list) return false;
    int depth = 0;
    for (std::size_t i = list; i < at; ++i) depth += keys[i] == '(' ? 1 : keys[i] == ')' ? -1 : 0;
    if (depth != 0) return false;
    std::size_t before = at;
    while (before > list && is_blank(keys[before - 1])) --before;
    const std::size_t after = skip_blanks(keys, end);
    return (before == list || keys[before - 1] == ',') &&
           (after == keys.size() || keys[after] == ',' || keys[after] == ';');
}

// The call's column name, as PostgreSQL gives a RETURNING item that is the call alone.
std::string column_alias(const VolatileCall& call) {
    std::string name(call.name);
    for (char& c : name) c = ascii_lower(c);
    return " AS \"" + name + "\"";
}

}  // namespace

std::optional<std::string> pin_volatile_values(const Statement& statement,
                                               TableExprCache& compiled) {
    const std::string_view text = statement.text;
    const std::string_view keys = statement.keys;
    if (!is_row_statement(keys)) return std::nullopt;
    const bool pin_per_row = calls_make_one_value(keys);
    struct Found {
        std::size_t at;
        std::size_t end;
        const VolatileCall* call;
    };
    std::vector<Found> found;
    for (const VolatileCall& call : kVolatileCalls) {
        if (call.per_row && !pin_per_row) continue;
        for (std::size_t at = keys.find(call.name); at != std::string_view::npos;
             at = keys.find(call.name, at + 1)) {
            if (const std::optional<std::size_t> end = call_end(keys, at, call)) {
                found.push_back({at, *end, &call});
            }
        }
    }
    if (found.empty()) return std::nullopt;
    // No two names overlap as whole words, so the calls are disjoint.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.at < b.at; });
    // The clock is read once per statement; RANDOM() gives each call its own value.
    std::array<std::optional<std::string>, kVolatileCalls.size()> clock_values;
    const std::size_t returning = returning_list_start(keys);
    std::string out;
    std::size_t copied = 0;
    for (const Found& call : found) {
        std::optional<std::string> literal;
        if (call.call->per_row) {
            literal = literal_of(*call.call, compiled);
        } else {
            auto& cached =
                clock_values[static_cast<std::size_t>(call.call - kVolatileCalls.data())];
            if (!cached) cached = literal_of(*call.call, compiled);
            literal = cached;
        }
        if (!literal) continue;
        out.append(text.substr(copied, call.at - copied));
        out += *literal;
        if (is_whole_returning_item(keys, returning, call.at, call.end)) {
            out += column_alias(*call.call);
        }
        copied = call.end;
    }
    if (copied == 0) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

}  // namespace kivdb
