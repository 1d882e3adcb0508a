// Settling the date and time literals of a declaration: found by tokens, typed by their cast
// or by the operand they are compared with, rewritten in a form no setting changes.
#include "expr/declared_literals.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/date_style.h"
#include "core/quoting.h"
#include "core/time_zone.h"
#include "expr/compiler.h"
#include "expr/typed_compare.h"
#include "plsql/pl_tokens.h"

namespace kivdb::expr {

namespace {

using Tokens = std::vector<PlToken>;

// The value text as `type` reads it under UTC and the day order `order`.
Result<std::string> read_under(ValueType type, std::string_view value, DateOrder order) {
    SessionTimeZone neutral;
    neutral.date_style.style.order = order;
    const SessionZoneScope scope(&neutral);
    return value_text_as(type, value);
}

bool depends_on_settings(ValueType type) {
    return type == ValueType::Date || type == ValueType::Timestamp ||
           type == ValueType::TimestampTz;
}

std::string_view cast_name(ValueType type) {
    switch (type) {
        case ValueType::Date:
            return "date";
        case ValueType::Timestamp:
            return "timestamp";
        default:
            return "timestamptz";
    }
}

bool is_word(const Tokens& t, std::size_t i, std::string_view upper) {
    return i < t.size() && t[i].kind == PlTokenKind::Word && t[i].upper == upper;
}

bool is_symbol(const Tokens& t, std::size_t i, std::string_view symbol) {
    return i < t.size() && t[i].kind == PlTokenKind::Symbol && t[i].upper == symbol;
}

bool is_comparison(const Tokens& t, std::size_t i) {
    static constexpr std::array<std::string_view, 7> kOperators = {
        "=", "<", ">", "<=", ">=", "<>", "!="};
    for (std::string_view op : kOperators) {
        if (is_symbol(t, i, op)) return true;
    }
    return false;
}

// Words that end an operand: boolean and predicate words, clause words of a query.
bool is_boundary_word(const PlToken& token) {
    static constexpr std::array<std::string_view, 28> kWords = {
        "AND",   "OR",      "NOT",   "WHEN",   "THEN",   "ELSE",    "CASE",
        "END",   "WHERE",   "ON",    "SELECT", "HAVING", "BETWEEN", "SYMMETRIC",
        "IN",    "IS",      "LIKE",  "ILIKE",  "FROM",   "JOIN",    "AS",
        "CHECK", "DEFAULT", "ORDER", "GROUP",  "LIMIT",  "UNION",   "USING"};
    if (token.kind != PlTokenKind::Word) return false;
    for (std::string_view word : kWords) {
        if (token.upper == word) return true;
    }
    return false;
}

bool ends_operand(const Tokens& t, std::size_t i) {
    return is_comparison(t, i) || is_symbol(t, i, ",") || is_boundary_word(t[i]) ||
           t[i].kind == PlTokenKind::Semicolon;
}

// The "(" that opens the ")" at `close`, and the ")" that closes the "(" at `open`.
std::optional<std::size_t> opening_paren(const Tokens& t, std::size_t close) {
    int depth = 0;
    for (std::size_t k = close + 1; k-- > 0;) {
        if (is_symbol(t, k, ")")) ++depth;
        if (is_symbol(t, k, "(") && --depth == 0) return k;
    }
    return std::nullopt;
}

std::optional<std::size_t> closing_paren(const Tokens& t, std::size_t open) {
    int depth = 0;
    for (std::size_t k = open; k < t.size(); ++k) {
        if (is_symbol(t, k, "(")) ++depth;
        if (is_symbol(t, k, ")") && --depth == 0) return k;
    }
    return std::nullopt;
}

// The tokens [first, last] of the operand that ends at token `last`; nothing when none does.
std::optional<std::pair<std::size_t, std::size_t>> operand_before(const Tokens& t,
                                                                  std::size_t last) {
    if (last >= t.size()) return std::nullopt;
    std::size_t k = last;
    std::optional<std::size_t> first;
    while (true) {
        if (is_symbol(t, k, ")")) {
            const std::optional<std::size_t> open = opening_paren(t, k);
            if (!open) return std::nullopt;
            k = *open;
        } else if (is_symbol(t, k, "(") || ends_operand(t, k)) {
            break;
        }
        first = k;
        if (k == 0) break;
        --k;
    }
    if (!first) return std::nullopt;
    return std::pair{*first, last};
}

// The tokens [first, last] of the operand that starts at token `first`.
std::optional<std::pair<std::size_t, std::size_t>> operand_after(const Tokens& t,
                                                                 std::size_t first) {
    std::optional<std::size_t> last;
    for (std::size_t k = first; k < t.size(); ++k) {
        if (is_symbol(t, k, "(")) {
            const std::optional<std::size_t> close = closing_paren(t, k);
            if (!close) return std::nullopt;
            k = *close;
        } else if (is_symbol(t, k, ")") || ends_operand(t, k)) {
            break;
        }
        last = k;
    }
    if (!last) return std::nullopt;
    return std::pair{first, *last};
}

// A date or time type named by the words at `i` ("DATE", "TIMESTAMPTZ", "TIMESTAMP [WITH[OUT]
// TIME ZONE]"); nothing for another type or no type.
std::optional<ValueType> type_named_at(const Tokens& t, std::size_t i) {
    if (is_word(t, i, "DATE")) return ValueType::Date;
    if (is_word(t, i, "TIMESTAMPTZ")) return ValueType::TimestampTz;
    if (!is_word(t, i, "TIMESTAMP")) return std::nullopt;
    if (is_word(t, i + 1, "WITH") && is_word(t, i + 2, "TIME") && is_word(t, i + 3, "ZONE")) {
        return ValueType::TimestampTz;
    }
    return ValueType::Timestamp;
}

// The type of a typed literal's prefix ending just before token `i` (DATE '…', TIMESTAMP
// WITH TIME ZONE '…'); nothing when no such type name stands there.
std::optional<ValueType> prefix_type(const Tokens& t, std::size_t i) {
    if (i >= 4 && is_word(t, i - 1, "ZONE") && is_word(t, i - 2, "TIME") &&
        is_word(t, i - 4, "TIMESTAMP")) {
        if (is_word(t, i - 3, "WITH")) return ValueType::TimestampTz;
        if (is_word(t, i - 3, "WITHOUT")) return ValueType::Timestamp;
    }
    if (i == 0 || t[i - 1].kind != PlTokenKind::Word) return std::nullopt;
    if (t[i - 1].upper == "DATE" || t[i - 1].upper == "TIMESTAMP" ||
        t[i - 1].upper == "TIMESTAMPTZ") {
        return type_named_at(t, i - 1);
    }
    return std::nullopt;
}

// How a literal is typed: by its own cast or prefix (an explicit type, possibly not a date
// type), or by nothing.
struct ExplicitType {
    bool typed = false;
    std::optional<ValueType> type;
};

ExplicitType explicit_type(const Tokens& t, std::size_t i) {
    if (is_symbol(t, i + 1, "::")) return {true, type_named_at(t, i + 2)};
    if (i >= 2 && is_symbol(t, i - 1, "(") && is_word(t, i - 2, "CAST") &&
        is_word(t, i + 1, "AS")) {
        return {true, type_named_at(t, i + 2)};
    }
    if (const std::optional<ValueType> prefix = prefix_type(t, i)) return {true, prefix};
    // Any other word right before a literal is a type name (INTERVAL '1 day', TIME '10:00').
    if (i >= 1 && t[i - 1].kind == PlTokenKind::Word && !is_boundary_word(t[i - 1]) &&
        !is_word(t, i - 1, "ZONE")) {
        return {true, std::nullopt};
    }
    return {};
}

// The operand an untyped literal at `i` is compared with.
std::optional<std::pair<std::size_t, std::size_t>> compared_operand(const Tokens& t,
                                                                    std::size_t i) {
    if (i >= 2 && is_comparison(t, i - 1)) return operand_before(t, i - 2);
    if (is_comparison(t, i + 1)) return operand_after(t, i + 2);
    std::size_t at = i;
    // x [NOT] BETWEEN [SYMMETRIC] lo AND hi: from hi, step over lo to the BETWEEN.
    if (at >= 2 && is_word(t, at - 1, "AND")) {
        const auto low = operand_before(t, at - 2);
        if (!low || low->first == 0) return std::nullopt;
        at = low->first;
    }
    if (at >= 2 && is_word(t, at - 1, "SYMMETRIC")) --at;
    if (at >= 2 && is_word(t, at - 1, "BETWEEN")) {
        std::size_t before = at - 2;
        if (is_word(t, before, "NOT") && before > 0) --before;
        return operand_before(t, before);
    }
    // x [NOT] IN ('a', 'b'): back to the list's open parenthesis.
    if (i >= 1 && (is_symbol(t, i - 1, "(") || is_symbol(t, i - 1, ","))) {
        std::size_t k = i - 1;
        while (k > 0 && !is_symbol(t, k, "(")) {
            if (is_symbol(t, k, ")")) return std::nullopt;
            --k;
        }
        if (k >= 2 && is_word(t, k - 1, "IN")) {
            std::size_t before = k - 2;
            if (is_word(t, before, "NOT") && before > 0) --before;
            return operand_before(t, before);
        }
        return std::nullopt;
    }
    // x IS [NOT] DISTINCT FROM 'a'
    if (i >= 4 && is_word(t, i - 1, "FROM") && is_word(t, i - 2, "DISTINCT")) {
        std::size_t before = i - 3;
        if (is_word(t, before, "NOT")) --before;
        if (is_word(t, before, "IS") && before > 0) return operand_before(t, before - 1);
    }
    return std::nullopt;
}

std::optional<ValueType> operand_type(std::string_view text, const Tokens& t,
                                      std::pair<std::size_t, std::size_t> span,
                                      const TableDef& scope) {
    const std::size_t begin = t[span.first].begin;
    const std::string_view operand = text.substr(begin, t[span.second].end - begin);
    Compiler compiler(scope);
    const NodePtr node = compiler.compile(operand);
    if (!node || !node->type || !depends_on_settings(*node->type)) return std::nullopt;
    return node->type;
}

struct Edit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

}  // namespace

std::optional<std::string> settled_datetime_text(ValueType type, std::string_view value) {
    if (!depends_on_settings(type)) return std::nullopt;
    // Read as the declaring session reads it; the text it gives is ISO with any zone as an
    // offset, which reads alike in every order and zone: at UTC it is written with "+00".
    const Result<std::string> read = value_text_as(type, value);
    if (!read) return std::nullopt;
    const Result<std::string> settled = read_under(type, *read, DateOrder::MDY);
    if (!settled) return std::nullopt;
    for (const DateOrder order : {DateOrder::DMY, DateOrder::YMD}) {
        const Result<std::string> again = read_under(type, *settled, order);
        if (!again || *again != *settled) return std::nullopt;
    }
    return *settled;
}

std::string bind_datetime_literals(std::string_view text, const TableDef& scope) {
    const Tokens tokens = tokenize_plsql(text);
    std::vector<Edit> edits;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const PlToken& token = tokens[i];
        if (token.kind != PlTokenKind::String || text[token.begin] != '\'') continue;
        const std::string_view quoted = text.substr(token.begin, token.end - token.begin);
        if (quoted.size() < 2 || quoted.back() != '\'') continue;
        const std::string value = unquote_literal(quoted);
        const ExplicitType typed = explicit_type(tokens, i);
        std::optional<ValueType> type = typed.type;
        if (!typed.typed) {
            if (const auto operand = compared_operand(tokens, i)) {
                type = operand_type(text, tokens, *operand, scope);
            }
        }
        if (!type) continue;
        const std::optional<std::string> settled = settled_datetime_text(*type, value);
        if (!settled) continue;
        std::string literal = "'" + *settled + "'";
        if (!typed.typed) literal += "::" + std::string(cast_name(*type));
        if (literal != quoted) edits.push_back({token.begin, token.end, std::move(literal)});
    }
    std::string out;
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        out.append(text.substr(at, edit.begin - at));
        out += edit.text;
        at = edit.end;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace kivdb::expr
