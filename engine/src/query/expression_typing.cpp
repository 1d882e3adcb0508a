// Expression types read from the text: operators, literals, casts, columns and known calls.
#include "query/expression_typing.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/array_types.h"
#include "core/keywords.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "expr/functions/function_types.h"
#include "expr/type_input_calls.h"
#include "expr/typed_compare.h"
#include "query/relation.h"
#include "query/result_typing.h"
#include "query/select_parse.h"

namespace kivdb {

namespace {

using Type = std::optional<ValueType>;

// The expression and its recognition copy (literals and comments blanked, upper case), which
// has the same length, so an offset found in `u` cuts `text`.
struct Text {
    std::string_view text;
    std::string u;
};

bool is_operator_byte(char c) {
    return std::string_view("+-*/<>=~!@#%^&|`?").find(c) != std::string_view::npos;
}

// An operator token of `u` at top level (outside parentheses, brackets, CASE … END and quoted
// names), with its offset.
struct OperatorToken {
    std::size_t at;
    std::string_view op;
};

// Whether the byte before `at` ends an operand, so that an operator there is binary.
bool ends_operand(std::string_view u, std::size_t at) {
    const std::size_t end = at - whitespace_length_before(u, at);
    if (end == 0) return false;
    const char c = u[end - 1];
    if (c == ')' || c == '\'' || c == '"' || c == ']') return true;
    if (!is_word_byte(c)) return false;
    // "1E-5": the sign of an exponent.
    if (c == 'E' && end >= 2 && is_ascii_digit(u[end - 2])) {
        std::size_t start = end - 1;
        while (start > 0 && (is_ascii_digit(u[start - 1]) || u[start - 1] == '.')) --start;
        if (start == 0 || !is_word_byte(u[start - 1])) return false;
    }
    return true;
}

std::vector<OperatorToken> top_level_operators(std::string_view u) {
    std::vector<OperatorToken> out;
    int depth = 0;
    for (std::size_t i = 0; i < u.size();) {
        const char c = u[i];
        if (c == '"') {
            const std::size_t close = u.find('"', i + 1);
            i = close == std::string_view::npos ? u.size() : close + 1;
            continue;
        }
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (is_word_byte(c)) {
            std::size_t end = i;
            while (end < u.size() && is_word_byte(u[end])) ++end;
            const std::string_view word = u.substr(i, end - i);
            if (word == "CASE") ++depth;
            if (word == "END") --depth;
            if (depth == 0) out.push_back({i, word});
            i = end;
            continue;
        }
        if (c == ':' && i + 1 < u.size() && u[i + 1] == ':') {
            if (depth == 0) out.push_back({i, u.substr(i, 2)});
            i += 2;
            continue;
        }
        if (!is_operator_byte(c)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < u.size() && is_operator_byte(u[end])) ++end;
        std::string_view op = u.substr(i, end - i);
        // As PostgreSQL's lexer: a trailing + or - belongs to the next operand unless the
        // operator holds one of ~ ! @ # % ^ & | ` ?.
        if (op.find_first_of("~!@#%^&|`?") == std::string_view::npos) {
            while (op.size() > 1 && (op.back() == '+' || op.back() == '-')) op.remove_suffix(1);
        }
        if (depth == 0) out.push_back({i, op});
        i += op.size();
    }
    return out;
}

bool is_predicate_token(const OperatorToken& token, bool leading) {
    static constexpr std::array<std::string_view, 8> kWords = {
        "AND", "OR", "IS", "IN", "LIKE", "ILIKE", "BETWEEN", "SIMILAR"};
    static constexpr std::array<std::string_view, 27> kOperators = {
        "=",    "<>", "!=", "<",  ">", "<=", ">=", "~",  "~*",  "!~",   "!~*",  "~~",  "!~~", "~~*",
        "!~~*", "@@", "@>", "<@", "?", "?|", "?&", "&&", "~<~", "~<=~", "~>=~", "~>~", "^@"};
    for (std::string_view w : kWords) {
        if (token.op == w) return true;
    }
    if (leading && (token.op == "NOT" || token.op == "EXISTS")) return true;
    for (std::string_view o : kOperators) {
        if (token.op == o) return true;
    }
    return false;
}

std::optional<std::int64_t> integer_value(std::string_view s) { return parse_int64_literal(s); }

Type number_literal_type(std::string_view s) {
    if (s.empty() || (!is_ascii_digit(s.front()) && s.front() != '.')) return std::nullopt;
    bool digits_only = true;
    for (const char c : s) {
        if (is_ascii_digit(c)) continue;
        digits_only = false;
        if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') return std::nullopt;
    }
    if (!digits_only) return parse_float_literal(s) ? Type(ValueType::Numeric) : std::nullopt;
    const auto value = integer_value(s);
    if (!value) return ValueType::Numeric;
    return *value >= INT32_MIN && *value <= INT32_MAX ? ValueType::Integer : ValueType::BigInt;
}

bool is_quoted_literal(const Text& t) {
    const std::string_view u = t.u;
    if (u.size() >= 2 && u.back() == '\'' && (u.front() == '\'' || u.starts_with("E'"))) {
        return u.find('\'', u.front() == 'E' ? 2 : 1) == u.size() - 1;
    }
    return u.size() >= 2 && u.front() == '$' && u.back() == '$' && u.find('$', 1) < u.size() - 1 &&
           u.substr(u.find('$', 1) + 1).find('$') == u.size() - u.find('$', 1) - 2;
}

// "DATE '2000-01-01'", "INTERVAL '1 day'": a type name before one quoted literal.
Type typed_literal_type(const Text& t) {
    const std::size_t quote = t.u.find('\'');
    if (quote == std::string::npos || quote == 0 || t.u.back() != '\'') return std::nullopt;
    if (t.u.find('\'', quote + 1) != t.u.size() - 1) return std::nullopt;
    const std::string_view name = trim(std::string_view(t.u).substr(0, quote));
    for (const char c : name) {
        if (!is_word_byte(c) && c != ' ') return std::nullopt;
    }
    if (name == "E" || name.empty()) return std::nullopt;
    const ValueType type = parse_type_name(name);
    return type == ValueType::Text && name != "TEXT" && name != "VARCHAR" ? std::nullopt
                                                                          : Type(type);
}

bool is_type_name(std::string_view u) {
    if (u.empty()) return false;
    for (const char c : u) {
        if (!is_word_byte(c) && c != ' ' && c != '(' && c != ')' && c != ',' && c != '[' &&
            c != ']' && c != '.' && c != '"') {
            return false;
        }
    }
    return true;
}

// ARRAY[...] as the whole expression.
bool is_array_constructor(std::string_view u) {
    if (!u.starts_with("ARRAY")) return false;
    const std::string_view rest = trim(u.substr(5));
    if (!rest.starts_with('[') || !rest.ends_with(']')) return false;
    int depth = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '[') ++depth;
        if (rest[i] == ']' && --depth == 0) return i == rest.size() - 1;
    }
    return false;
}

Type cast_type(std::string_view type_text) {
    type_text = trim(type_text);
    if (type_text.ends_with("]")) return ValueType::Array;
    const ValueType type = parse_type_name(type_text);
    // Types this engine keeps as text (regclass, name, …) are still text to a client.
    return type;
}

Type expression_type_of(const Text& t, const Relation* rel);
std::int32_t array_oid_of(std::string_view text, const Relation* rel);

// The subscripts trailing an expression: what they subscript, with every subscript peeled
// off (ia of ia[1][2]), and whether one is a slice (ia[1:2]), which keeps the array.
struct Subscripted {
    std::string_view array;
    bool slice = false;
};

std::optional<Subscripted> subscripted(const Text& t) {
    std::optional<std::string_view> base = subscript_base(t.text);
    if (!base) return std::nullopt;
    while (const std::optional<std::string_view> inner = subscript_base(*base)) base = inner;
    const auto at = static_cast<std::size_t>(base->data() - t.text.data());
    // Only a name or a parenthesised value is subscripted: in 0 || ARRAY[1] the brackets are
    // the constructor's.
    const std::string_view subject = std::string_view(t.u).substr(at, base->size());
    const bool name = std::all_of(subject.begin(), subject.end(),
                                  [](char c) { return is_word_byte(c) || c == '.' || c == '"'; });
    if (!(name && subject != "ARRAY") && !is_enclosed_in_parens(subject)) return std::nullopt;
    const std::string_view written = std::string_view(t.u).substr(at + base->size());
    // Empty brackets close a type name (::int[]), not a subscript.
    const auto inside = [](char c) { return c != ' ' && c != '[' && c != ']'; };
    if (std::none_of(written.begin(), written.end(), inside)) return std::nullopt;
    bool slice = false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const bool colon = written[i] == ':';
        if (colon && i + 1 < written.size() && written[i + 1] == ':') {
            ++i;
        } else if (colon) {
            slice = true;
        }
    }
    return Subscripted{*base, slice};
}

// a[i], a[i][j]: the element type of the array subscripted; a slice is an array.
Type subscript_type(const Text& t, const Relation* rel) {
    const std::optional<Subscripted> s = subscripted(t);
    if (!s) return std::nullopt;
    if (s->slice) return ValueType::Array;
    const std::int32_t element = array_element_oid(array_oid_of(s->array, rel));
    return element == 0 ? std::nullopt : value_type_of_oid(element);
}

Type type_of(std::string_view text, const Relation* rel) {
    const std::string_view trimmed = trim(text);
    return expression_type_of(Text{trimmed, recognition_copy(trimmed)}, rel);
}

// The JSON extraction operators group from the left, so the last one decides: ->> and #>>
// give text, -> and #> the document's type (a json's part is a json, else a jsonb).
Type json_operator_type(const Text& t, const std::vector<OperatorToken>& tokens,
                        const Relation* rel) {
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (it->op == "->>" || it->op == "#>>") return ValueType::Text;
        if (it->op != "->" && it->op != "#>") continue;
        for (const OperatorToken& first : tokens) {
            if (first.op != "->" && first.op != "#>" && first.op != "->>" && first.op != "#>>") {
                continue;
            }
            const Type document = type_of(t.text.substr(0, first.at), rel);
            return document == ValueType::Json ? ValueType::Json : ValueType::Jsonb;
        }
    }
    return std::nullopt;
}

// a || b: jsonb's concatenation when a piece is JSON (jsonb, unless every JSON piece is a
// json), else text.
Type concatenation_type(const Text& t, const std::vector<OperatorToken>& tokens,
                        const Relation* rel) {
    std::size_t from = 0;
    bool joined = false;
    Type json;
    bool array = false;
    // Byte strings, with quoted literals read as bytes beside them, join to bytes.
    bool bytes = false;
    bool others = false;
    const auto take = [&](std::string_view piece) {
        const Type type = type_of(piece, rel);
        if (type && is_json_type(*type) && json != ValueType::Jsonb) json = type;
        array = array || type == ValueType::Array;
        bytes = bytes || type == ValueType::Bytea;
        const std::string_view trimmed = trim(piece);
        others = others || (type != ValueType::Bytea &&
                            !is_quoted_literal(Text{trimmed, recognition_copy(trimmed)}));
    };
    for (const OperatorToken& token : tokens) {
        if (token.op != "||") continue;
        joined = true;
        take(t.text.substr(from, token.at - from));
        from = token.at + 2;
    }
    if (!joined) return std::nullopt;
    take(t.text.substr(from));
    if (array) return ValueType::Array;
    if (bytes && !others) return ValueType::Bytea;
    return json ? json : Type(ValueType::Text);
}

// Splits at the top-level binary operators among `ops` and folds the operand types.
// The type an untyped quoted literal takes beside a date, time or interval operand, as the
// evaluator reads it: interval input where expr::takes_interval_beside says so (INTERVAL '1 day'
// + '1 hour', a timestamp plus '1 day'), else the instant's own type (now() - '2024-01-01');
// nothing beside any other type, where the literal keeps its own reading.
Type literal_beside(Type partner, char op) {
    if (expr::takes_interval_beside(partner, op)) return ValueType::Interval;
    const bool instant =
        partner && (*partner == ValueType::Date || *partner == ValueType::Timestamp ||
                    *partner == ValueType::TimestampTz);
    return instant ? partner : Type();
}

std::optional<Type> binary_chain_type(const Text& t, const std::vector<OperatorToken>& tokens,
                                      std::string_view ops, const Relation* rel) {
    std::vector<OperatorToken> cuts;
    for (const OperatorToken& token : tokens) {
        if (token.op.size() == 1 && ops.find(token.op[0]) != std::string_view::npos &&
            ends_operand(t.u, token.at)) {
            cuts.push_back(token);
        }
    }
    if (cuts.empty()) return std::nullopt;
    std::vector<std::string_view> operands;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::size_t from = k == 0 ? 0 : cuts[k - 1].at + 1;
        const std::size_t to = k < cuts.size() ? cuts[k].at : t.text.size();
        operands.push_back(trim(t.text.substr(from, to - from)));
    }
    std::vector<Type> types;
    bool numbers = false;
    for (const std::string_view operand : operands) {
        types.push_back(type_of(operand, rel));
        numbers = numbers || (types.back() && is_numeric_type(*types.back()));
    }
    // A quoted literal beside numbers takes their type: '1' + 1 is an integer.
    Type acc;
    for (std::size_t k = 0; k < operands.size(); ++k) {
        const bool quoted = operands[k].starts_with('\'');
        if (numbers && quoted) continue;
        if (quoted) {
            const Type partner = k > 0 ? acc : types.size() > 1 ? types[1] : Type();
            if (const Type beside = literal_beside(partner, cuts[k > 0 ? k - 1 : 0].op[0])) {
                types[k] = beside;
            }
        }
        if (!types[k]) return Type();
        acc = acc ? arithmetic_result_type(*acc, cuts[k - 1].op[0], *types[k]) : types[k];
        if (!acc) return Type();
    }
    return acc;
}

// Words that stand for a value without parentheses.
constexpr std::array<std::pair<std::string_view, ValueType>, 11> kBareWords = {{
    {"CURRENT_DATE", ValueType::Date},
    {"CURRENT_TIME", ValueType::TimeTz},
    {"CURRENT_TIMESTAMP", ValueType::TimestampTz},
    {"LOCALTIMESTAMP", ValueType::Timestamp},
    {"LOCALTIME", ValueType::Time},
    {"CURRENT_USER", ValueType::Text},
    {"SESSION_USER", ValueType::Text},
    {"USER", ValueType::Text},
    {"CURRENT_SCHEMA", ValueType::Text},
    {"TRUE", ValueType::Boolean},
    {"FALSE", ValueType::Boolean},
}};

// The offset of the ")" closing the call's argument list when only a window follows it
// ("SUM(x) OVER (…)", "RANK() OVER w"): a window call has its function's type.
std::optional<std::size_t> call_end(const Text& t, std::size_t open) {
    const auto close = find_matching_paren_from(t.u, open);
    if (!close) return std::nullopt;
    if (*close == t.u.size() - 1) return close;
    const std::string_view rest = trim(std::string_view(t.u).substr(*close + 1));
    if (!starts_with_words(rest, "OVER")) return std::nullopt;
    const std::string_view window = trim(rest.substr(4));
    if (window.starts_with('(')) {
        const auto window_close = find_matching_paren(window);
        return window_close && *window_close == window.size() - 1 ? close : std::nullopt;
    }
    for (const char c : window) {
        if (!is_word_byte(c)) return std::nullopt;
    }
    return window.empty() ? std::nullopt : close;
}

Type call_type(const Text& t, const Relation* rel) {
    const std::size_t open = t.u.find('(');
    if (open == std::string::npos || open == 0) return std::nullopt;
    const auto close = call_end(t, open);
    if (!close) return std::nullopt;
    std::string_view name = trim(std::string_view(t.u).substr(0, open));
    if (name.starts_with("PG_CATALOG.")) name.remove_prefix(11);
    if (name == "CAST") {
        if (*close != t.u.size() - 1) return std::nullopt;
        const std::string_view inside =
            std::string_view(t.u).substr(open + 1, t.u.size() - open - 2);
        const auto as = find_top_level_keyword(inside, "AS");
        if (as.empty()) return std::nullopt;
        return cast_type(t.text.substr(open + 1 + as.back() + 2, inside.size() - as.back() - 2));
    }
    if (const TypeInputFunction* input = find_type_input_function(name)) {
        return input->cast_type.empty() ? std::nullopt : cast_type(input->cast_type);
    }
    const FunctionDef* def = typed_function(name);
    if (def == nullptr) return std::nullopt;
    if (const auto fixed = fixed_result_type(def->type)) return fixed;
    std::vector<Type> types;
    for (const std::string_view arg :
         split_top_level_commas(t.text.substr(open + 1, *close - open - 1))) {
        types.push_back(type_of(arg, rel));
    }
    if (types.empty()) return std::nullopt;
    return call_result_type(*def, types);
}

// A CASE's type is its results' common type, quoted literals and NULLs taking it; a CASE whose
// every result is a quoted literal (or NULL) is text, as PostgreSQL resolves literals of no
// stated type: the values alone ('t', 'f') would pass for booleans. A result of no known type,
// or results that cannot be matched (refused by the evaluator), leave the type to the values.
Type case_type(const Text& t, const Relation* rel) {
    if (!starts_with_words(t.u, "CASE") || !t.u.ends_with("END") || t.text.size() < 8) {
        return std::nullopt;
    }
    const std::string_view body = t.text.substr(4, t.text.size() - 7);
    // A CASE nested in a condition or a result has WHEN, THEN and ELSE words of its own.
    const TopLevelMap top(std::string_view(t.u).substr(4, body.size()));
    std::vector<std::pair<std::size_t, std::size_t>> marks;  // offset, keyword length
    for (const std::string_view word : {"WHEN", "THEN", "ELSE"}) {
        for (const std::size_t at : find_top_level_keyword(body, word)) {
            if (top.at_top(at)) marks.emplace_back(at, 4);
        }
    }
    std::sort(marks.begin(), marks.end());
    bool literal = false;
    std::vector<Type> types;
    for (std::size_t k = 0; k < marks.size(); ++k) {
        const std::string_view word = body.substr(marks[k].first, 4);
        if (iequals_ascii(word, "WHEN")) continue;
        const std::size_t from = marks[k].first + marks[k].second;
        const std::size_t to = k + 1 < marks.size() ? marks[k + 1].first : body.size();
        const std::string_view result = trim(body.substr(from, to - from));
        if (iequals_ascii(result, "NULL")) continue;
        if (is_quoted_literal(Text{result, recognition_copy(result)})) {
            literal = true;
            continue;
        }
        const Type type = type_of(result, rel);
        if (!type) return std::nullopt;
        types.push_back(type);
    }
    const CommonType common = common_value_type(types);
    if (common.clash) return std::nullopt;
    if (!common.type) return literal ? Type(ValueType::Text) : std::nullopt;
    return common.type;
}

// value AT TIME ZONE zone: a timestamp becomes an instant, an instant (a date or a quoted
// literal, read as one) the wall clock of the zone. The last one applies last.
Type zone_shift_type(const Text& t, const Relation* rel) {
    const std::vector<std::size_t> ats = find_top_level_keyword(t.u, "AT TIME ZONE");
    if (ats.empty()) return std::nullopt;
    const std::string_view value = trim(t.text.substr(0, ats.back()));
    if (is_quoted_literal(Text{value, recognition_copy(value)})) return ValueType::Timestamp;
    const Type type = type_of(value, rel);
    if (type == ValueType::Timestamp) return ValueType::TimestampTz;
    if (type == ValueType::TimestampTz || type == ValueType::Date) return ValueType::Timestamp;
    return std::nullopt;
}

std::optional<std::size_t> column_index(const Text& t, const Relation* rel) {
    if (rel == nullptr) return std::nullopt;
    const auto parts = read_name_reference(t.text);
    if (!parts || parts->empty()) return std::nullopt;
    const std::string_view qualifier =
        parts->size() > 1 ? std::string_view((*parts)[parts->size() - 2]) : std::string_view();
    return rel->resolve(qualifier, parts->back());
}

Type column_type(const Text& t, const Relation* rel) {
    const auto k = column_index(t, rel);
    if (!k) return std::nullopt;
    return rel->def.columns[*k].value_type;
}

Type expression_type_of(const Text& t, const Relation* rel) {
    if (t.text.empty()) return std::nullopt;
    if (is_enclosed_in_parens(t.u)) {
        const std::string_view inner = trim(std::string_view(t.u).substr(1, t.u.size() - 2));
        if (starts_with_words(inner, "SELECT") || starts_with_words(inner, "WITH")) {
            return std::nullopt;
        }
        return type_of(t.text.substr(1, t.text.size() - 2), rel);
    }
    const std::vector<OperatorToken> tokens = top_level_operators(t.u);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (is_predicate_token(tokens[k], k == 0 && tokens[k].at == 0)) return ValueType::Boolean;
    }
    if (Type shifted = zone_shift_type(t, rel)) return shifted;
    if (Type joined = concatenation_type(t, tokens, rel)) return joined;
    if (Type json = json_operator_type(t, tokens, rel)) return json;
    if (auto sum = binary_chain_type(t, tokens, "+-", rel)) return *sum;
    if (auto product = binary_chain_type(t, tokens, "*/%", rel)) return *product;
    if (t.u.starts_with("|/") || t.u.starts_with("||/")) return ValueType::DoublePrecision;
    if (t.u.front() == '@' && t.u.size() > 1 && t.u[1] != '>' && t.u[1] != '@') {
        const Type operand = type_of(t.text.substr(1), rel);
        return operand && is_numeric_type(*operand) ? operand : std::nullopt;
    }
    if (t.u.front() == '-' || t.u.front() == '+') {
        // A sign belongs to the base of a power: -2 ^ 2 is (-2) ^ 2.
        if (auto power = binary_chain_type(t, tokens, "^", rel)) return *power;
        const Type operand = type_of(t.text.substr(1), rel);
        return operand && is_numeric_type(*operand) ? operand : std::nullopt;
    }
    if (auto power = binary_chain_type(t, tokens, "^", rel)) return *power;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (it->op != "::") continue;
        const std::string_view type_text = t.text.substr(it->at + 2);
        if (is_type_name(trim(type_text))) return cast_type(type_text);
        return std::nullopt;
    }
    if (is_quoted_literal(t)) return ValueType::Text;
    if (is_array_constructor(t.u)) return ValueType::Array;
    if (Type element = subscript_type(t, rel)) return element;
    if (Type result = case_type(t, rel)) return result;
    if (Type typed = typed_literal_type(t)) return typed;
    if (Type number = number_literal_type(t.u)) return number;
    for (const auto& [word, type] : kBareWords) {
        if (t.u == word) return type;
    }
    if (Type call = call_type(t, rel)) return call;
    return column_type(t, rel);
}

// --- Wire types the engine keeps as another type ---

constexpr std::int32_t kRegtypeOid = 2206;

// The array type of an element type; text[] when the element's type is not known.
std::int32_t array_of(Type element) {
    const std::int32_t array = element ? array_oid_of_element(type_oid(*element)) : 0;
    return array != 0 ? array : array_oid_of_element(type_oid(ValueType::Text));
}

// ARRAY[a, ...]: the array of its elements' common type (an inner [...] is a sub-array, whose
// elements take part).
std::int32_t constructor_oid(const Text& t, const Relation* rel) {
    const std::size_t open = t.text.find('[');
    const auto elements = split_top_level_commas(t.text.substr(open + 1, t.text.size() - open - 2));
    std::vector<Type> types;
    for (const std::string_view element : elements) {
        const std::string_view item = trim(element);
        if (!item.starts_with('[')) {
            types.push_back(type_of(item, rel));
            continue;
        }
        const std::int32_t sub_array = array_oid_of("ARRAY" + std::string(item), rel);
        types.push_back(sub_array != 0 ? Type(array_element_value_type(sub_array)) : std::nullopt);
    }
    const CommonType common = common_value_type(types);
    return array_of(common.clash ? common.clash->first : common.type);
}

// The type text of x::T or CAST(x AS T); empty when the expression is no cast.
std::string_view cast_target(const Text& t) {
    std::string_view type_text;
    const std::vector<OperatorToken> tokens = top_level_operators(t.u);
    for (auto it = tokens.rbegin(); it != tokens.rend() && type_text.empty(); ++it) {
        if (it->op == "::") type_text = t.text.substr(it->at + 2);
    }
    if (type_text.empty() && starts_with_words(t.u, "CAST") && t.u.ends_with(")")) {
        const std::size_t open = t.u.find('(');
        const std::string_view inside =
            std::string_view(t.u).substr(open + 1, t.u.size() - open - 2);
        const auto as = find_top_level_keyword(inside, "AS");
        if (!as.empty())
            type_text = t.text.substr(open + 1 + as.back() + 2, inside.size() - as.back() - 2);
    }
    return trim(type_text);
}

// x::T[] or CAST(x AS T[]): the array of T.
std::int32_t cast_array_oid(const Text& t) {
    std::string_view type_text = cast_target(t);
    if (!type_text.ends_with("[]")) return 0;
    type_text.remove_suffix(2);
    return array_of(parse_type_name(trim(type_text)));
}

// The name of a whole call's function, upper case; empty when the text is no call.
std::string_view whole_call_name(const Text& t) {
    const std::size_t open = t.u.find('(');
    if (open == std::string::npos || open == 0) return {};
    if (find_matching_paren_from(t.u, open) != t.u.size() - 1) return {};
    std::string_view name = trim(std::string_view(t.u).substr(0, open));
    if (name.starts_with("PG_CATALOG.")) name.remove_prefix(11);
    return name;
}

// Words and calls that yield a type the engine keeps as another: the session's names are
// of type name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKeptWords = {{
    {"CURRENT_USER", "name"},
    {"SESSION_USER", "name"},
    {"USER", "name"},
    {"CURRENT_ROLE", "name"},
    {"CURRENT_SCHEMA", "name"},
    {"CURRENT_CATALOG", "name"},
}};

// The OID of a value of a type the engine keeps as another (a cast to inet, oid or
// regclass; a call of a function that yields a name); 0 for any other.
std::int32_t kept_value_oid(const Text& t) {
    // A parenthesised expression has its inside's type; a sub-select's is told elsewhere.
    if (is_enclosed_in_parens(t.u)) {
        const std::string_view inner = trim(t.text.substr(1, t.text.size() - 2));
        const Text inside{inner, recognition_copy(inner)};
        const bool query =
            starts_with_words(inside.u, "SELECT") || starts_with_words(inside.u, "WITH");
        return query ? 0 : kept_value_oid(inside);
    }
    for (const auto& [word, type] : kKeptWords) {
        if (t.u == word) return kept_type_oid(type);
    }
    if (const std::string_view target = cast_target(t); !target.empty()) {
        return kept_type_oid(to_lower_ascii(target));
    }
    const std::string_view name = whole_call_name(t);
    if (name.empty()) return 0;
    const FunctionDef* def = typed_function(name);
    const std::string_view result = def != nullptr ? fixed_result_name(def->type) : "";
    if (result.empty()) return 0;
    return result.ends_with("[]") ? type_name_oid(result) : kept_type_oid(result);
}

// Array functions: the argument whose array type the result has and, when that one's type is
// not known, the argument holding an element; text[] for the functions that make text arrays.
struct ArrayCall {
    std::string_view name;
    std::size_t array;
    std::size_t element;
};
constexpr std::size_t kNone = SIZE_MAX;
constexpr ArrayCall kArrayCalls[] = {
    {"ARRAY_APPEND", 0, 1}, {"ARRAY_PREPEND", 1, 0}, {"ARRAY_CAT", 0, kNone},
    {"ARRAY_REMOVE", 0, 1}, {"ARRAY_REPLACE", 0, 1},
};

std::int32_t array_call_oid(const Text& t, const Relation* rel) {
    const std::size_t open = t.u.find('(');
    if (open == std::string::npos || find_matching_paren_from(t.u, open) != t.u.size() - 1) {
        return 0;
    }
    const std::string_view name = trim(std::string_view(t.u).substr(0, open));
    for (const ArrayCall& call : kArrayCalls) {
        if (call.name != name) continue;
        const auto args = split_top_level_commas(t.text.substr(open + 1, t.text.size() - open - 2));
        if (call.array < args.size()) {
            if (const std::int32_t oid = array_oid_of(args[call.array], rel)) return oid;
        }
        return array_of(call.element < args.size() ? type_of(args[call.element], rel)
                                                   : std::nullopt);
    }
    return 0;
}

// COALESCE of arrays is of the array type its first typed argument names.
std::int32_t coalesce_array_oid(const Text& t, const Relation* rel) {
    const std::size_t open = t.u.find('(');
    if (open == std::string::npos || trim(std::string_view(t.u).substr(0, open)) != "COALESCE" ||
        find_matching_paren_from(t.u, open) != t.u.size() - 1) {
        return 0;
    }
    for (const auto& arg :
         split_top_level_commas(t.text.substr(open + 1, t.text.size() - open - 2))) {
        if (const std::int32_t oid = array_oid_of(arg, rel)) return oid;
    }
    return 0;
}

// The OID of an array-valued expression: a constructor, a cast, an array function, an array
// column, a COALESCE or a || with one of them; 0 for anything else.
std::int32_t array_oid_of(std::string_view text, const Relation* rel) {
    const std::string_view trimmed = trim(text);
    const Text t{trimmed, recognition_copy(trimmed)};
    if (t.text.empty()) return 0;
    // A column announces its own array type, whatever type its values are kept as.
    if (const auto k = column_index(t, rel)) {
        const std::int32_t wire = rel->columns[*k].wire_oid;
        if (array_element_oid(wire) != 0) return wire;
        const ColumnDef& column = rel->def.columns[*k];
        return column.value_type == ValueType::Array ? column_type_oid(column) : 0;
    }
    if (expression_type_of(t, rel) != ValueType::Array) return 0;
    if (is_enclosed_in_parens(t.u)) return array_oid_of(t.text.substr(1, t.text.size() - 2), rel);
    if (is_array_constructor(t.u)) return constructor_oid(t, rel);
    if (const std::optional<Subscripted> s = subscripted(t)) return array_oid_of(s->array, rel);
    if (const std::int32_t cast = cast_array_oid(t)) return cast;
    if (const std::int32_t call = array_call_oid(t, rel)) return call;
    if (const std::int32_t coalesced = coalesce_array_oid(t, rel)) return coalesced;
    if (const std::int32_t kept = kept_value_oid(t)) return kept;
    std::size_t from = 0;
    for (const OperatorToken& token : top_level_operators(t.u)) {
        if (token.op != "||") continue;
        if (const std::int32_t oid = array_oid_of(t.text.substr(from, token.at - from), rel)) {
            return oid;
        }
        from = token.at + 2;
    }
    return from == 0 ? 0 : array_oid_of(t.text.substr(from), rel);
}

}  // namespace

std::int32_t expression_wire_oid(std::string_view expression, const Relation* rel) {
    const std::string_view trimmed = trim(expression);
    const std::string u = recognition_copy(trimmed);
    if (starts_with_words(u, "PG_TYPEOF") && u.ends_with(")")) {
        const std::size_t open = u.find('(');
        if (open != std::string::npos && find_matching_paren_from(u, open) == u.size() - 1) {
            return kRegtypeOid;
        }
    }
    const Text t{trimmed, u};
    if (const std::int32_t kept = kept_value_oid(t)) return kept;
    return array_oid_of(trimmed, rel);
}

bool is_unknown_literal(std::string_view expression) {
    const std::string_view trimmed = trim(expression);
    const Text t{trimmed, recognition_copy(trimmed)};
    return t.u == "NULL" || is_quoted_literal(t);
}

std::optional<ValueType> expression_type(std::string_view expression, const Relation* rel) {
    return type_of(expression, rel);
}

namespace {

// "2024-01-02": a date's text, with no time of day.
bool is_date_text(std::string_view cell) {
    return cell.size() == 10 && cell[4] == '-' && cell[7] == '-' &&
           std::all_of(cell.begin(), cell.end(),
                       [](char c) { return is_ascii_digit(c) || c == '-'; });
}

}  // namespace

bool cells_fit_type(ValueType type, std::vector<ResultRow>& rows, std::size_t index,
                    bool boolean_letters) {
    for (ResultRow& row : rows) {
        std::string& cell = row[index];
        if (is_null_cell(cell)) continue;
        switch (type) {
            case ValueType::Integer:
            case ValueType::Serial:
            case ValueType::SmallInt: {
                const auto i = parse_int64_literal(cell);
                const std::int64_t low = type == ValueType::SmallInt ? INT16_MIN : INT32_MIN;
                const std::int64_t high = type == ValueType::SmallInt ? INT16_MAX : INT32_MAX;
                if (!i || *i < low || *i > high) return false;
                break;
            }
            case ValueType::BigInt:
                if (!parse_int64_literal(cell)) return false;
                break;
            case ValueType::Numeric:
            case ValueType::Real:
            case ValueType::DoublePrecision:
                if (!parse_float_literal(cell)) return false;
                break;
            case ValueType::Boolean:
                if (cell != "t" && cell != "f" && cell != "true" && cell != "false") return false;
                break;
            case ValueType::Date:
            case ValueType::Timestamp:
            case ValueType::TimestampTz:
            case ValueType::Time:
            case ValueType::TimeTz:
            case ValueType::Interval:
                if (parse_value(cell, type).is_null) return false;
                break;
            default:
                break;
        }
    }
    if (type == ValueType::Boolean && boolean_letters) {
        for (ResultRow& row : rows) {
            std::string& cell = row[index];
            if (cell == "true") cell = "t";
            if (cell == "false") cell = "f";
        }
    }
    // A date among timestamps (a CASE or COALESCE branch) is the timestamp of its midnight.
    if (type == ValueType::Timestamp || type == ValueType::TimestampTz) {
        for (ResultRow& row : rows) {
            std::string& cell = row[index];
            if (!is_null_cell(cell) && is_date_text(cell)) {
                cell = value_to_text(parse_value(cell, type));
            }
        }
    }
    return true;
}

}  // namespace kivdb
