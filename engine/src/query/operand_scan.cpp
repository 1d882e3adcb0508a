// Operand reach over the recognition copy: literals are blanked between kept delimiters, so a
// quote pairs with the next (or previous) one and parentheses inside literals are never seen.
#include "query/operand_scan.h"

#include "core/text_util.h"

namespace kivdb {

namespace {

// Finds where an operand begins or ends by alternating two steps: take one primary, then go on
// only if the operator beside it is one the requested reach spans. The backward and forward walks
// use mirrored helpers, which return offsets into the same text, with kNone for a primary or
// bracket that is not there. A step that fails leaves the span at the last primary taken, so a
// dangling operator is not part of the result. No state is kept between calls, and keywords match
// in upper case only.
constexpr std::size_t kNone = std::string_view::npos;

// Words that end an operand: clause keywords and the words of predicates.
constexpr std::string_view kStopWords[] = {
    "ALL",    "AND",      "ANY",   "AS",    "ASC",       "BETWEEN", "BY",     "CASE",
    "DESC",   "DISTINCT", "ELSE",  "END",   "ESCAPE",    "EXCEPT",  "EXISTS", "FETCH",
    "FILTER", "FOR",      "FROM",  "GROUP", "HAVING",    "ILIKE",   "IN",     "INTERSECT",
    "INTO",   "IS",       "JOIN",  "LIKE",  "LIMIT",     "NOT",     "NULLS",  "OFFSET",
    "ON",     "OR",       "ORDER", "OVER",  "RETURNING", "SELECT",  "SET",    "SIMILAR",
    "SOME",   "THEN",     "UNION", "USING", "VALUES",    "WHEN",    "WHERE",  "WITH",
};

// The whole word has to match. Names are passed in with their dots, so T.FROM is a name and not
// the keyword FROM.
bool is_stop_word(std::string_view word) {
    for (std::string_view w : kStopWords) {
        if (w == word) return true;
    }
    return false;
}

bool is_name_byte(char c) { return is_word_byte(c) || c == '.' || c == '$'; }

// The colon is in the set so that :: comes out as one run.
bool is_operator_byte(char c) {
    return std::string_view("+-*/<>=~!@#%^&|`?:").find(c) != std::string_view::npos;
}

// The operators an arithmetic operand spans: those that bind tighter than a comparison.
bool is_arithmetic_operator(std::string_view op) {
    // Compared with the whole run of operator bytes: <= or -> equals none of these and ends the
    // operand, though - alone would not.
    return op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "^" ||
           op == "||" || op == "::";
}

std::size_t skip_blanks_back(std::string_view u, std::size_t end) {
    while (const std::size_t ws = whitespace_length_before(u, end)) end -= ws;
    return end;
}

std::size_t skip_blanks(std::string_view u, std::size_t begin) {
    while (const std::size_t ws = whitespace_length_at(u, begin)) begin += ws;
    return begin;
}

// The open bracket matching the close bracket at `close`, or kNone.
std::size_t matching_open(std::string_view u, std::size_t close) {
    // Round and square brackets share one depth count. In F(A[1]) with close = 6 the depth goes 1,
    // 2 at the ], back to 1 at the [ and to 0 at offset 1, which is returned.
    int depth = 0;
    // Starting one past `close` makes the close bracket itself the first byte seen, which brings
    // the depth to 1 before any open bracket can lower it.
    for (std::size_t i = close + 1; i-- > 0;) {
        const char c = u[i];
        if (c == ')' || c == ']') ++depth;
        if ((c == '(' || c == '[') && --depth == 0) return i;
    }
    return kNone;
}

std::size_t matching_close(std::string_view u, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < u.size(); ++i) {
        const char c = u[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && --depth == 0) return i;
    }
    return kNone;
}

// The start of the name (words, dots, quoted parts, placeholders) ending at `end`.
std::size_t name_start(std::string_view u, std::size_t end) {
    std::size_t at = end;
    while (at > 0) {
        if (u[at - 1] == '"') {
            // The byte at `at - 1` is the closing quote, so the search for its partner starts one
            // before it; the guard keeps `at - 2` from wrapping below zero. The loop then goes on,
            // so "S"."T" is taken as one name.
            const std::size_t open = at >= 2 ? u.rfind('"', at - 2) : kNone;
            if (open == kNone) break;
            at = open;
        } else if (is_name_byte(u[at - 1])) {
            --at;
        } else {
            break;
        }
    }
    return at;
}

std::size_t name_end(std::string_view u, std::size_t begin) {
    std::size_t at = begin;
    while (at < u.size()) {
        if (u[at] == '"') {
            const std::size_t close = u.find('"', at + 1);
            if (close == kNone) break;
            at = close + 1;
        } else if (is_name_byte(u[at])) {
            ++at;
        } else {
            break;
        }
    }
    return at;
}

// One primary ending at `end` (no blanks before it): its start, or kNone.
std::size_t primary_start(std::string_view u, std::size_t end) {
    // Needs end > 0; operand_ending_at checks this before each call.
    const char c = u[end - 1];
    if (c == ')' || c == ']') {
        const std::size_t open = matching_open(u, end - 1);
        if (open == kNone) return kNone;
        // A call: the function's name written against its parenthesis.
        const std::size_t name = name_start(u, open);
        // A keyword against the parenthesis is no function name: MAX(V) starts at the M, but IN(1,
        // 2) starts at its parenthesis.
        return name < open && !is_stop_word(u.substr(name, open - name)) ? name : open;
    }
    if (c == '\'') {
        const std::size_t open = end >= 2 ? u.rfind('\'', end - 2) : kNone;
        if (open == kNone) return kNone;
        // The E of E'...' belongs to the literal only when it is a whole word. In DATE'...' the
        // name starts further left, so the literal starts at its quote.
        return open > 0 && u[open - 1] == 'E' && name_start(u, open) == open - 1 ? open - 1 : open;
    }
    if (!is_name_byte(c) && c != '"') return kNone;
    const std::size_t start = name_start(u, end);
    return is_stop_word(u.substr(start, end - start)) ? kNone : start;
}

// One primary starting at `begin` (no blanks before it): its end, or kNone.
std::size_t primary_end(std::string_view u, std::size_t begin) {
    // Needs begin < u.size(), which the loop in operand_starting_at ensures.
    const char c = u[begin];
    if (c == '(' || c == '[') {
        const std::size_t close = matching_close(u, begin);
        return close == kNone ? kNone : close + 1;
    }
    if (c == '\'') {
        const std::size_t close = u.find('\'', begin + 1);
        return close == kNone ? kNone : close + 1;
    }
    if (!is_name_byte(c) && c != '"') return kNone;
    const std::size_t end = name_end(u, begin);
    if (is_stop_word(u.substr(begin, end - begin))) return kNone;
    // A bracket or quote right after the name belongs to it: the arguments of MAX(V), the literal
    // of E'...'. The call goes one level deep, as it starts on that bracket or quote, and an
    // unclosed one makes the whole primary fail.
    if (end < u.size() && (u[end] == '(' || u[end] == '\'')) return primary_end(u, end);
    return end;
}

std::size_t operator_start(std::string_view u, std::size_t end) {
    std::size_t at = end;
    while (at > 0 && is_operator_byte(u[at - 1])) --at;
    // Equal to `end` when no operator stands there, which the caller tests for.
    return at;
}

std::size_t operator_end(std::string_view u, std::size_t begin) {
    std::size_t at = begin;
    while (at < u.size() && is_operator_byte(u[at])) ++at;
    return at;
}

// An operator the operand goes on over.
bool continues(std::string_view op, OperandReach reach) {
    // A cast is part of its primary, so :: is crossed with either reach.
    return op == "::" || (reach == OperandReach::Arithmetic && is_arithmetic_operator(op));
}

}  // namespace

TextSpan operand_ending_at(std::string_view u, std::size_t end, OperandReach reach) {
    end = skip_blanks_back(u, end);
    std::size_t begin = end;
    std::size_t at = end;
    while (at > 0) {
        const std::size_t start = primary_start(u, at);
        if (start == kNone) break;
        // The start moves only once a primary has been found, so an operator with nothing before
        // it is left out of the span.
        begin = start;
        const std::size_t before = skip_blanks_back(u, start);
        const std::size_t op = operator_start(u, before);
        // In WHERE A + B, read from the end at 11, Arithmetic takes B at 10, crosses + at 8, takes
        // A at 6 and finds no operator before it, giving {6, 11}. Primary stops at the + with {10,
        // 11}.
        if (op == before || !continues(u.substr(op, before - op), reach)) break;
        at = skip_blanks_back(u, op);
        if (at == 0) break;
    }
    return {begin, end};
}

TextSpan operand_starting_at(std::string_view u, std::size_t begin, OperandReach reach) {
    begin = skip_blanks(u, begin);
    std::size_t end = begin;
    std::size_t at = begin;
    // A sign before the first primary belongs to it.
    if (at < u.size() && (u[at] == '-' || u[at] == '+')) at = skip_blanks(u, at + 1);
    while (at < u.size()) {
        const std::size_t stop = primary_end(u, at);
        if (stop == kNone) break;
        // `begin` stays on a leading sign, so the span of -5 includes it; a sign with no primary
        // after it leaves `end` at `begin`, an empty span.
        end = stop;
        const std::size_t after = skip_blanks(u, stop);
        const std::size_t op = operator_end(u, after);
        const std::string_view written = u.substr(after, op - after);
        if (op == after || !continues(written, reach)) break;
        // Crossing the operator does not extend the span yet: in A + FROM the keyword is no
        // primary, and the operand remains A.
        at = skip_blanks(u, op);
    }
    return {begin, end};
}

TextSpan token_ending_at(std::string_view u, std::size_t end) {
    end = skip_blanks_back(u, end);
    if (end == 0) return {0, 0};
    if (is_operator_byte(u[end - 1])) return {operator_start(u, end), end};
    if (is_word_byte(u[end - 1])) {
        std::size_t at = end;
        while (at > 0 && is_word_byte(u[at - 1])) --at;
        return {at, end};
    }
    return {end - 1, end};
}

TextSpan token_starting_at(std::string_view u, std::size_t begin) {
    begin = skip_blanks(u, begin);
    if (begin >= u.size()) return {begin, begin};
    if (is_operator_byte(u[begin])) return {begin, operator_end(u, begin)};
    if (is_word_byte(u[begin])) {
        std::size_t at = begin;
        while (at < u.size() && is_word_byte(u[at])) ++at;
        return {begin, at};
    }
    return {begin, begin + 1};
}

std::size_t enclosing_paren(std::string_view u, std::size_t at) {
    int depth = 0;
    // The byte at `at` is not looked at itself, only those before it.
    for (std::size_t i = at; i-- > 0;) {
        if (u[i] == ')') ++depth;
        // The depth drops at each open parenthesis, also when the test fails, which cancels a
        // group already closed. In F(A, (B), read from its end, the parenthesis at 5 takes the
        // depth from 1 to 0 and the one at 1 is returned.
        if (u[i] == '(' && depth-- == 0) return i;
    }
    return kNone;
}

}  // namespace kivdb
