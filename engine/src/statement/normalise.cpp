// Normalisation of a raw statement text into T: blanks for line breaks and comments, EXEC,
// casts, and the expansion of the first IN subquery.
#include "statement/normalise.h"

#include <cstddef>
#include <string>

#include "core/keywords.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "expr/literal_forms.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "statement/recognisers.h"

namespace kivdb {

namespace {

// An IN list longer than this is left to the SELECT executor instead of being spelt out.
constexpr std::size_t kMaxInListValues = 10000;
constexpr std::size_t kMaxInListBytes = 1 << 20;

// Start of the name or number that ends `out`: its run of name bytes, points and $, with the
// signed exponent of a number (1e-5) inside it; an operator byte before it (+, -, *, ...) is
// not part of it, since :: binds tighter than any operator.
std::size_t operand_run_start(std::string_view out) {
    std::size_t i = out.size();
    const auto is_run_byte = [](char c) { return is_word_byte(c) || c == '.' || c == '$'; };
    while (i > 0 && is_run_byte(out[i - 1])) --i;
    const bool exponent_sign = i >= 3 && (out[i - 1] == '-' || out[i - 1] == '+') &&
                               (out[i - 2] == 'e' || out[i - 2] == 'E') &&
                               is_ascii_digit(out[i - 3]);
    if (!exponent_sign) return i;
    std::size_t j = i - 2;
    while (j > 0 && (is_ascii_digit(out[j - 1]) || out[j - 1] == '.')) --j;
    // A name that ends in a digit and an e (col2e-5) is a name minus a number.
    return j > 0 && is_run_byte(out[j - 1]) ? i : j;
}

// Start of the value that ends the output: a quoted literal with the type name of a typed
// literal before it (TIMESTAMP '…'), a parenthesised group with the word before it, or a name
// or number.
std::size_t cast_value_start(std::string_view out, std::size_t literal_start) {
    if (out.empty()) return 0;
    if (out.back() == '\'') {
        // An escape string's E belongs to its literal.
        const bool escape_string =
            literal_start > 0 && (out[literal_start - 1] == 'E' || out[literal_start - 1] == 'e') &&
            (literal_start == 1 || !is_word_byte(out[literal_start - 2]));
        if (escape_string) return literal_start - 1;
        return expr::typed_literal_type_start(out.substr(0, literal_start)).value_or(literal_start);
    }
    std::size_t i = out.size();
    if (out.back() == ')' || out.back() == ']') {
        // A call, a parenthesised group, an ARRAY[...] constructor, each with its subscripts.
        while (i > 0 && (out[i - 1] == ')' || out[i - 1] == ']')) {
            const char close = out[i - 1];
            const char open = close == ')' ? '(' : '[';
            std::size_t depth = 0;
            while (i > 0) {
                --i;
                if (out[i] == close) ++depth;
                if (out[i] == open && --depth == 0) break;
            }
        }
    } else if (out.back() == '"' && out.size() >= 2) {
        // A quoted name; a doubled quote inside it reads as two quotes in a row.
        i = out.rfind('"', i - 2);
        while (i != std::string_view::npos && i > 0 && out[i - 1] == '"') i = out.rfind('"', i - 2);
        if (i == std::string_view::npos) return out.size();
    } else {
        return operand_run_start(out);
    }
    while (i > 0 && (is_word_byte(out[i - 1]) || out[i - 1] == '.' || out[i - 1] == '"')) --i;
    return i;
}

// Length of the further words of a multi-word type at the start of rest (" PRECISION"), or 0.
std::size_t type_words_length(std::string_view rest) {
    for (std::string_view tail :
         {" PRECISION", " VARYING", " WITH TIME ZONE", " WITHOUT TIME ZONE"}) {
        if (istarts_with_ascii(rest, tail) &&
            (tail.size() == rest.size() || !is_word_byte(rest[tail.size()]))) {
            return tail.size();
        }
    }
    return 0;
}

// Length of the type name at the start of rest: word bytes, further words of a multi-word
// type, a parenthesised length and array brackets.
std::size_t cast_type_length(std::string_view rest) {
    std::size_t n = 0;
    while (n < rest.size() && is_word_byte(rest[n])) ++n;
    if (n == 0) return 0;
    // A schema-qualified type name: pg_catalog.regclass.
    if (n + 1 < rest.size() && rest[n] == '.' && is_word_byte(rest[n + 1])) {
        ++n;
        while (n < rest.size() && is_word_byte(rest[n])) ++n;
    }
    n += type_words_length(rest.substr(n));
    if (n < rest.size() && rest[n] == '(') {
        const std::size_t close = rest.find(')', n);
        if (close != std::string_view::npos) n = close + 1;
        // TIMESTAMP(3) WITH TIME ZONE: the zone words follow the precision.
        n += type_words_length(rest.substr(n));
    }
    while (rest.compare(n, 2, "[]") == 0) n += 2;
    return n;
}

// One cell of an IN subquery written as a literal of the list: numbers and booleans bare, so
// that they compare as numbers and booleans; any other cell as a quoted text.
std::string in_list_literal(const std::string& cell, ValueType type) {
    const bool number = type == ValueType::Integer || type == ValueType::BigInt ||
                        type == ValueType::SmallInt || type == ValueType::Serial ||
                        type == ValueType::Numeric || type == ValueType::Real ||
                        type == ValueType::DoublePrecision;
    if (number && parse_float_literal(cell) && cell.find_first_of("nN") == std::string::npos) {
        return cell;
    }
    if (type == ValueType::Boolean &&
        (cell == "true" || cell == "false" || cell == "t" || cell == "f")) {
        return cell == "t" || cell == "true" ? "true" : "false";
    }
    std::string quoted = "'";
    for (const char c : cell) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// " IN" followed by several blanks before its list reads as " IN (": a query laid out over
// lines has any spacing there once its line breaks are blanks.
std::string tighten_in_lists(const std::string& text) {
    const std::string masked = mask_upper(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = masked.find(" IN  "); at != std::string::npos;
         at = masked.find(" IN  ", at + 1)) {
        std::size_t open = at + 4;
        while (open < masked.size() && masked[open] == ' ') ++open;
        if (open >= masked.size() || masked[open] != '(') continue;
        out.append(text, copied, at + 4 - copied);
        copied = open;
    }
    out.append(text, copied);
    return out;
}

// "OPERATOR(schema.op)" reads as the bare operator: catalog queries written by tools qualify
// every operator so that a user's search_path cannot change them, and the engine has one set.
std::string unwrap_schema_operators(const std::string& text) {
    const std::string masked = mask_upper(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = masked.find("OPERATOR("); at != std::string::npos;
         at = masked.find("OPERATOR(", at + 1)) {
        if (at > 0 && is_word_byte(masked[at - 1])) continue;
        const std::size_t close = masked.find(')', at);
        if (close == std::string::npos) break;
        std::string_view inside = trim(std::string_view(text).substr(at + 9, close - at - 9));
        if (const std::size_t dot = inside.rfind('.'); dot != std::string_view::npos) {
            inside = inside.substr(dot + 1);
        }
        if (inside.empty() || inside.find_first_of("'\"() ") != std::string_view::npos) continue;
        out.append(text, copied, at - copied);
        out += ' ';
        out += inside;
        out += ' ';
        copied = close + 1;
    }
    out.append(text, copied);
    return out;
}

}  // namespace

std::string normalise_control_characters(std::string_view raw) {
    if (contains(raw, "$$")) return std::string(raw);
    // The bytes this pass may change or that open a quoted token or a comment; runs of any
    // other bytes are copied whole.
    static constexpr ByteSet kSpecial{"'\"$-/\t\n\r"};
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        if (const std::size_t plain_end = kSpecial.next_in(raw, i); plain_end > i) {
            out.append(raw.substr(i, plain_end - i));
            i = plain_end;
            continue;
        }
        if (const auto end = quoted_token_end(raw, i)) {
            out.append(raw.substr(i, *end - i));
            i = *end;
            continue;
        }
        if (const auto end = comment_end(raw, i)) {
            out.push_back(' ');
            i = *end;
            continue;
        }
        const char c = raw[i];
        out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
        ++i;
    }
    return out;
}

std::string rewrite_casts(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool in_quote = false;
    bool in_name = false;
    std::size_t literal_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' && !in_name) {
            // A quote that reopens right after one closed is a doubled quote inside the literal.
            const bool reopens = !in_quote && !out.empty() && out.back() == '\'';
            if (!in_quote && !reopens) literal_start = out.size();
            in_quote = !in_quote;
        }
        if (c == '"' && !in_quote) in_name = !in_name;
        if (!in_quote && !in_name && text.compare(i, 2, "::") == 0) {
            const std::size_t type_length = cast_type_length(text.substr(i + 2));
            const std::size_t value_start = cast_value_start(out, literal_start);
            if (type_length > 0 && value_start < out.size()) {
                const std::string value = out.substr(value_start);
                out.resize(value_start);
                out +=
                    "CAST(" + value + " AS " + std::string(text.substr(i + 2, type_length)) + ")";
                i += 2 + type_length;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

std::string expand_in_subquery(Engine& engine, std::string text) {
    const std::string keys = recognition_copy(text);
    if (defines_stored_body(keys) || starts_with(keys, "PREPARE ") ||
        starts_with(keys, "DECLARE") || starts_with(keys, "BEGIN") || starts_with(keys, "DO ") ||
        starts_with(keys, "SELECT")) {
        // A SELECT resolves its own subqueries, typed, correlated and with NOT IN's rules.
        return text;
    }
    const std::size_t in = keys.find(" IN (");
    if (in == std::string::npos) return text;
    const std::size_t open = in + 4;
    const std::string_view inside = trim_start(std::string_view(keys).substr(open + 1));
    if (!starts_with(inside, "SELECT")) return text;
    std::size_t depth = 0;
    std::size_t close = open;
    for (; close < keys.size(); ++close) {
        if (keys[close] == '(') ++depth;
        if (keys[close] == ')' && --depth == 0) break;
    }
    if (close >= keys.size()) return text;
    const std::string subquery(trim(std::string_view(text).substr(open + 1, close - open - 1)));
    const QueryResult result = execute_sql(engine, subquery);
    // An empty result is left to the statement: NOT IN over no rows holds, where NOT IN (NULL)
    // would hold for none.
    if (!result.ok || result.columns.empty() || result.rows.empty() ||
        result.rows.size() > kMaxInListValues) {
        return text;
    }
    std::string list;
    for (const ResultRow& row : result.rows) {
        if (row.empty()) continue;
        if (!list.empty()) list += ", ";
        // A NULL cell stays NULL, so that NOT IN over a subquery with a NULL matches nothing.
        if (is_null_cell(row.front())) {
            list += "NULL";
            continue;
        }
        list += in_list_literal(row.front(), result.columns.front().value_type);
        if (list.size() > kMaxInListBytes) return text;
    }
    if (list.empty()) return text;
    return text.substr(0, in) + " IN (" + list + ")" + text.substr(close + 1);
}

std::optional<std::string> normalise_statement(Engine& engine, std::string_view raw) {
    const std::string blanked = normalise_control_characters(raw);
    std::string text(tidy_statement(blanked));
    if (text.empty()) return std::nullopt;
    if (text.size() > 5 && istarts_with_ascii(text, "EXEC ")) {
        text = "EXECUTE " + text.substr(5);
    }
    // TABLE name is PostgreSQL's short form of SELECT * FROM name.
    if (text.size() > 6 && istarts_with_ascii(text, "TABLE ")) {
        text = "SELECT * FROM " + text.substr(6);
    }
    if (contains(text, "::") && !contains(text, "$$")) text = rewrite_casts(text);
    if (ifind_ascii(text, "OPERATOR(") != std::string::npos && !contains(text, "$$")) {
        text = unwrap_schema_operators(text);
    }
    if (ifind_ascii(text, " IN  ") != std::string::npos) text = tighten_in_lists(text);
    if (ifind_ascii(text, " IN (") != std::string::npos) {
        text = expand_in_subquery(engine, std::move(text));
    }
    return std::string(trim(text));
}

}  // namespace kivdb
